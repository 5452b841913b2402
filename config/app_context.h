#pragma once
// The application's compiled-in configuration, built once at start by
// generate_app_context and handed to the shell: identity, the two configured
// windows ("main" then "onboarding"), security (page policy, asset scope),
// build, bundle and plug-in settings, package information, the default window
// icon and the permission table. Nothing of it is read from a file or the
// environment.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/page_assets.h"
#include "config/permissions.h"
#include "platform/shell/app_builder.h"
#include "platform/shell/window_config.h"

namespace config {

// The policy every page is served with. Pages have no inline script and need
// no eval, so scripts come from the page's own origin alone; style-src keeps
// 'unsafe-inline' for styles set at run time; https images stay allowed. The
// ipc and asset sources are the shell's command channel and asset scheme.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' ipc: http://ipc.localhost; "
    "img-src 'self' asset: http://asset.localhost data: blob: https:; "
    "media-src 'self' asset: http://asset.localhost; "
    "style-src 'self' 'unsafe-inline'; "
    "script-src 'self';";

// The update manifest address; "{{arch}}" is the processor architecture.
inline constexpr std::string_view kUpdateEndpoint = "https://updates.vantrel.app/v08/{{arch}}/latest.json";

// The Base64 form of the minisign public-key file that signs updates.
inline constexpr std::string_view kUpdatePublicKey =
    "Zx7Qp3Lm9Vt2Rk8Wn4Yh6Jc1Bd5Gs0Fa3Ue7Io2Py9Tr4Ew6Qz8Xc1Vb5Nm3Lk7Jh2Gf9Ds4Sa6Pq0Wo8Ei3Ru1Ty5Yu7Ui2Op9Az4Sx6Dc8Fv0Gb3"
    "Hn5"
    "Jm1Kl7Qw2Er9Ty4Ui6Op8Lk0Mn3Bv5Cx7Za";

inline constexpr std::string_view kUrlScheme = "vantrel";

struct SecurityConfig {
  std::string csp;
  bool dev_csp = false;          // none: development runs use csp too
  bool csp_modification = true;  // the shell may add hashes and nonces
  bool freeze_prototype = false;
  bool isolation_pattern = false;         // pages call the shell directly
  std::vector<std::string> capabilities;  // empty: every set applies
  bool asset_protocol = true;
  std::vector<std::string> asset_scope;  // allow list, in order; no deny list
};

struct BuildConfig {
  std::string frontend_dist;
  std::string dev_url;
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::string minimum_system_version;
  std::string architecture;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string description;
  std::string authors;
  std::string package_name;
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top down
};

struct AppContext {
  platform::shell::AppIdentity identity;
  std::vector<platform::shell::WindowConfig> windows;
  bool macos_private_api = true;
  bool global_api_object = false;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  nlohmann::json plugins;  // plug-in name -> its settings object
  PackageInfo package;
  Icon default_window_icon;
  PageAssets pages;  // the compiled-in pages (views of constant data)
  std::vector<std::string> manifests;
  PermissionTable permissions;
};

// The configured window "main": the launcher page, 750 x 112 (at least
// 750 x 112, at most 1200 x 750), created hidden at start.
platform::shell::WindowConfig launcher_window();

// The complete context. Reads no file and cannot fail.
AppContext generate_app_context();

// Parses "major.minor.patch[-pre][+build]"; false on anything else.
bool parse_semver(std::string_view text, SemVer& out);

// The architecture name of this build ("x86_64", "aarch64").
std::string_view build_architecture();

// `endpoint` with "{{arch}}" replaced by build_architecture().
std::string expand_update_endpoint(std::string_view endpoint);

// The 512 x 512 RGBA default window icon.
Icon default_icon();

}  // namespace config
