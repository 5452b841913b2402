#pragma once
// Opening URLs and files with the system's handler (xdg-open).
//
// Only http, https, mailto and tel URLs, file URLs of existing files and
// existing absolute paths are opened; anything else (javascript:, data:,
// relative paths, missing files) is refused before a program starts. An
// argument that begins with "-" is refused outright, so the handler can never
// read one as an option. (xdg-open itself rejects "--" as an unknown option,
// so the refusal stands in for the usual "--" separator.)
//
// Commands: "open_url" {"url"} and "reveal_item_in_dir" {"path"} or
// {"paths": [...]}, which opens the folder that holds each item.
//
// Link clicks: in every web view of the GTK shell, a left click without Alt
// or Super on a link that opens a new window (target "_blank"), or with
// Control or Shift held, goes to the system handler instead of the web view
// when the address is http, https, mailto or tel and its origin differs from
// the page's.
#include <string>
#include <string_view>

#include "platform/shell/plugin.h"

namespace platform::shell::plugins {

// The URL or absolute path the handler gets, or why `target` is refused.
// A file URL comes back as its (decoded) path.
sorvane::Result<std::string> checked_open_target(std::string_view target);

// `path` when it is absolute, holds no NUL and names something that exists;
// else why not.
sorvane::Result<std::string> existing_absolute_path(std::string path);

// Starts `program` with the checked target; does not wait for it.
sorvane::Result<void> open_with_system(std::string_view target, const std::string& program = "xdg-open");

struct LinkClick {
  std::string url = {};       // the link's address
  std::string page_url = {};  // the address of the page that shows it
  bool new_window = false;    // the link's target is "_blank" (or another new window)
  int button = 1;
  bool control = false, shift = false, alt = false, super = false;
};

bool opens_in_system_handler(const LinkClick& click);

// "scheme://host[:port]" in lower case; empty for addresses without an
// authority (mailto:, tel:), whose origin matches nothing.
std::string origin_of_url(std::string_view url);

struct OpenerOptions {
  std::string program = "xdg-open";
};

class OpenerPlugin : public Plugin {
 public:
  explicit OpenerPlugin(OpenerOptions options = {}) : options_(std::move(options)) {}
  std::string name() const override { return "opener"; }
  sorvane::Result<void> initialize(AppHandle& app) override;
  bool handle(AppHandle& app, std::string_view command, InvokeRequest request) override;

 private:
  OpenerOptions options_;
};

}  // namespace platform::shell::plugins
