#pragma once
// Deep links: URLs of the application's own schemes.
//
// The program is made the user's handler of each scheme through a desktop
// entry, $XDG_DATA_HOME/applications/<app name>-handler.desktop, with
// "MimeType=x-scheme-handler/<scheme>;" and Exec "<program> %u", and
// "xdg-mime default" for each scheme. The registration is made once: the
// entry it made is remembered in the application's data folder
// (kSchemeHandlerRecord), and a start whose entry is the one remembered and
// still in place runs nothing (xdg-mime is a shell script of some twenty
// programs); otherwise the start changes only what differs, so the user's
// mimeapps.list is not rewritten needlessly. A handler the user chose
// later stays theirs. An installed program (one with
// <prefix>/share/applications/<app name>.desktop beside its <prefix>/bin)
// registers nothing at start, its own entry names the schemes. A URL of a scheme given on the command
// line of this launch, or forwarded by a second launch (single instance),
// is emitted as the event "deep-link://new-url" with the JSON array of the
// URLs. The event of the first launch goes out on the main thread once the
// start sequence is over, so listeners registered by the setup receive it.
//
// Commands: "get_current" (the URLs of this launch, or null), "register" and
// "unregister" {"protocol"} (configured schemes only).
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/plugin.h"
#include "platform/shell/plugins/deep_link_url.h"

namespace platform::shell::plugins {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";
// In the application's data folder: the handler entry of the last
// registration at start.
inline constexpr const char* kSchemeHandlerRecord = "scheme-handler.desktop";

struct DeepLinkOptions {
  std::vector<std::string> schemes = {};
  // This launch's arguments after the program name; default: the process's.
  std::optional<std::vector<std::string>> launch_args = {};
  // Write the handler entry at start.
  bool register_at_start = true;
  std::optional<std::string> app_name = {};
  std::optional<std::filesystem::path> program = {};
  std::string xdg_mime = "xdg-mime";
};

class DeepLinkPlugin : public Plugin {
 public:
  explicit DeepLinkPlugin(DeepLinkOptions options) : options_(std::move(options)) {}
  std::string name() const override { return "deep-link"; }
  sorvane::Result<void> initialize(AppHandle& app) override;
  bool handle(AppHandle& app, std::string_view command, InvokeRequest request) override;

  // Writes (or removes) the handler entry for `schemes` and makes it their
  // default handler. `only_changes`: the entry is written and "xdg-mime
  // default" run only where they differ from what is there.
  sorvane::Result<void> register_schemes(const std::vector<std::string>& schemes, bool only_changes = false);
  sorvane::Result<std::filesystem::path> entry_path() const;
  // <program's folder>/../share/applications/<app name>.desktop: the entry
  // an installed program comes with.
  std::filesystem::path installed_entry_path() const;

 private:
  // `app_data`: the application's data folder; empty: none is known, and
  // every start looks at the defaults with xdg-mime.
  sorvane::Result<void> register_at_start(const std::filesystem::path& app_data);
  sorvane::Result<std::string> entry_text(const std::vector<std::string>& schemes) const;
  // The desktop-entry name "xdg-mime query default" gives for the scheme.
  sorvane::Result<std::string> default_handler(const std::string& scheme) const;

  DeepLinkOptions options_;
  std::string app_name_;
  std::filesystem::path program_;
  std::mutex mutex_;
  std::vector<std::string> registered_;
  std::vector<std::string> current_;
};

// This process's arguments after the program name (/proc/self/cmdline).
std::vector<std::string> process_arguments();

}  // namespace platform::shell::plugins
