/*
 * Assembles the launcher's compiled-in settings into one AppContext. generate_app_context fills
 * the identity first, because the package version is parsed from it, then adds the two windows,
 * the security and plug-in settings, the drawn icon and the page and permission tables. The update
 * endpoint is stored with its {{arch}} marker still in place; expand_update_endpoint puts in the
 * architecture as a separate step.
 */
#include "config/app_context.h"

#include <algorithm>
#include <charconv>

#include "config/compiled_pages.h"
#include "config/version.h"

namespace config {
namespace {

using platform::shell::Rgba;
using platform::shell::Size;
using platform::shell::TitleBarStyle;
using platform::shell::WindowConfig;

// The minimum equals the size and resizing is off, which pins the page to 900 x 600; change both
// sizes together. It is created hidden, so other code has to show it.
WindowConfig onboarding_window() {
  WindowConfig w;
  w.label = "onboarding";
  w.page = "onboarding.html";
  w.title = "Welcome to Vantrel";
  w.size = Size{900, 600};
  w.min_size = Size{900, 600};
  w.center = true;
  w.create = true;
  w.visible = false;
  w.resizable = false;
  w.maximizable = false;
  w.minimizable = true;
  w.closable = true;
  w.decorations = true;
  w.title_bar_style = TitleBarStyle::Overlay;
  w.hidden_title = true;
  w.transparent = false;
  w.background_color = Rgba{0x11, 0x11, 0x11, 255};
  w.shadow = true;
  w.accept_first_mouse = true;
  w.devtools = true;
  return w;
}

}  // namespace

platform::shell::WindowConfig launcher_window() {
  WindowConfig w;
  w.label = "main";
  w.page = "index.html";
  w.title = "Vantrel";
  w.size = Size{750, 112};
  w.min_size = Size{750, 112};
  w.max_size = Size{1200, 750};
  w.center = false;
  w.create = true;
  w.visible = false;
  w.resizable = false;
  w.maximizable = false;
  w.minimizable = false;
  w.closable = false;
  w.decorations = false;
  w.title_bar_style = TitleBarStyle::Standard;
  w.hidden_title = true;
  w.transparent = true;
  w.shadow = true;
  w.always_on_top = true;
  w.visible_on_all_workspaces = true;
  w.skip_taskbar = true;
  w.accept_first_mouse = true;
  w.devtools = true;
  return w;
}

// Writes the parts in the order parse_semver cuts them, so a parsed version prints back as the
// same text. Empty parts leave out their separator too.
std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) s += "-" + pre_release;
  if (!build.empty()) s += "+" + build;
  return s;
}

// `out` is written only on success, so a refused text leaves the caller's value as it was. The
// build part is cut off before the search for '-', because it may hold hyphens itself: "1.0.0+a-b"
// gives build "a-b" and no pre-release.
bool parse_semver(std::string_view text, SemVer& out) {
  SemVer v;
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (v.build.empty()) return false;
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (v.pre_release.empty()) return false;
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto end = i < 2 ? text.find('.') : text.size();
    if (end == std::string_view::npos || end == 0) return false;
    auto part = text.substr(0, end);
    if (part.size() > 1 && part[0] == '0') return false;  // no leading zeros
    // For an unsigned target from_chars takes no sign or leading blank, and a number beyond 64
    // bits sets ec. The ptr check refuses trailing characters.
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
    if (ec != std::errc() || ptr != part.data() + part.size()) return false;
    text = i < 2 ? text.substr(end + 1) : std::string_view{};
  }
  out = std::move(v);
  return true;
}

std::string_view build_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#else
  return "unknown";
#endif
}

std::string expand_update_endpoint(std::string_view endpoint) {
  std::string out(endpoint);
  constexpr std::string_view kArch = "{{arch}}";
  for (auto pos = out.find(kArch); pos != std::string::npos; pos = out.find(kArch, pos)) {
    out.replace(pos, kArch.size(), build_architecture());
    // Steps past the inserted name so that the search never rescans it. In
    // "/v08/{{arch}}/latest.json" the marker is at 5; after "x86_64" goes in, the search resumes
    // at 11.
    pos += build_architecture().size();
  }
  return out;
}

Icon default_icon() {
  // A placeholder mark: a dark rounded square with a violet diagonal glow,
  // drawn from constants so no image file is read.
  constexpr std::uint32_t kSide = 512;
  constexpr int kRadius = 96;
  Icon icon{kSide, kSide, std::vector<std::uint8_t>(std::size_t{kSide} * kSide * 4)};
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      // Distance into the 96-pixel corner band: 96 - x on the left, x - 415 on the right, 0
      // between. Pixel (0, 0) has dx = dy = 96, and 18432 exceeds 9216, so it is outside; (0, 256)
      // gives exactly 9216 and stays inside. The casts keep the differences signed; unsigned ones
      // would wrap.
      int dx =
          std::max({kRadius - static_cast<int>(x), static_cast<int>(x) - static_cast<int>(kSide - 1 - kRadius), 0});
      int dy =
          std::max({kRadius - static_cast<int>(y), static_cast<int>(y) - static_cast<int>(kSide - 1 - kRadius), 0});
      bool inside = dx * dx + dy * dy <= kRadius * kRadius;
      auto* px = &icon.rgba[(std::size_t{y} * kSide + x) * 4];
      // Runs from 0 at the top left to 1022 * 255 / 1022 = 255 at the bottom right. The brightest
      // pixel is then (117, 55, 191), so no channel overflows its byte.
      unsigned t = (x + y) * 255 / (2 * (kSide - 1));
      px[0] = static_cast<std::uint8_t>(0x20 + t / 3);
      px[1] = static_cast<std::uint8_t>(0x18 + t / 8);
      px[2] = static_cast<std::uint8_t>(0x40 + t / 2);
      px[3] = inside ? 255 : 0;
    }
  }
  return icon;
}

AppContext generate_app_context() {
  AppContext c;
  c.identity = {"Vantrel", std::string(app_version()), "com.vantrel.macos"};
  // The order is fixed: the tests read the launcher at index 0 and onboarding at index 1.
  c.windows = {launcher_window(), onboarding_window()};

  c.security.csp = std::string(kContentSecurityPolicy);
  // The resource folder, the four hidden application-data folders of icons,
  // clipboard images and contact pictures, and the application-data folders
  // whose images pages show by path. Other files (a clipboard entry's media,
  // the instant-send preview) are granted one by one at run time.
  c.security.asset_scope = {"$RESOURCE/**",
                            "$APPDATA/.clipboard-images/**",
                            "$APPDATA/.icons/**",
                            "$APPDATA/.app-icons/**",
                            "$APPDATA/.contacts/**",
                            "$APPDATA/superlink-icons/**",
                            "$APPDATA/realms/icons/**",
                            "$APPDATA/commands/*/icon.*"};

  c.build = {"../dist", "http://localhost:1420/"};
  c.bundle = {{"icons/icon.icns"}, "12.7", "aarch64"};

  c.plugins = nlohmann::json::object();
  c.plugins["updater"] = {{"endpoints", nlohmann::json::array({std::string(kUpdateEndpoint)})},
                          {"pubkey", std::string(kUpdatePublicKey)}};
  // The doubled braces matter: a list made up of pairs that start with a string becomes a JSON
  // object, while a single {"schemes", ...} would become a two-element array.
  c.plugins["deep-link"] = {{"desktop", {{"schemes", nlohmann::json::array({std::string(kUrlScheme)})}}}};

  c.package.name = "Vantrel";
  // Needs identity.version set above. A text that parse_semver refuses would leave the package
  // version at 0.0.0.
  parse_semver(c.identity.version, c.package.version);
  c.package.description = "A keyboard-driven launcher for apps, files, commands and the clipboard";
  c.package.authors = "The Vantrel developers";
  c.package.package_name = "Vantrel";

  c.default_window_icon = default_icon();
  c.pages = compiled_page_assets();
  c.manifests = manifest_names();
  c.permissions = make_permission_table(capability_sets());
  return c;
}

}  // namespace config
