#pragma once
// The one way the program opens other applications: by desktop-entry id, by
// the application's name (what the user sees, the Name of its desktop entry)
// or by a path. None of them waits for the application to come up.
//
// On this system an application is started through its desktop entry
// (platform/app_launcher.h). A name without a desktop entry hands its
// address, when there is one, to the system's opener, which takes only
// http, https, mailto and tel addresses, file addresses of existing files and
// existing absolute paths (platform/shell/plugins/opener.h). Any address or
// path that begins with "-" is refused, since the programs that get it would
// read it as an option. Nothing is ever started through a shell.
#include <optional>
#include <string>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

class AppOpener {
 public:
  virtual ~AppOpener() = default;

  // The application of desktop-entry id `id` ("org.example.App" or with
  // ".desktop"), opening `addresses`.
  virtual sorvane::Result<void> open_id(const std::string& id, const std::vector<std::string>& addresses) = 0;

  // The application named `name`, opening `address` when one is given;
  // without such an application the address goes to the system's opener.
  virtual sorvane::Result<void> open_named(const std::string& name, const std::optional<std::string>& address) = 0;

  // A file, a folder or an address, with the application the system picks.
  virtual sorvane::Result<void> open_path(const std::string& path) = 0;
};

// This system's opener.
AppOpener& desktop_app_opener();

}  // namespace platform
