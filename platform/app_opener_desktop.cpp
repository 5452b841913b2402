#include "platform/app_launcher.h"
#include "platform/app_opener.h"
#include "platform/desktop_app_ids.h"
#include "platform/shell/plugins/opener.h"

namespace platform {
namespace {

class DesktopAppOpener : public AppOpener {
 public:
  sorvane::Result<void> open_id(const std::string& id, const std::vector<std::string>& addresses) override {
    return launch_application_with(id, addresses);
  }

  sorvane::Result<void> open_named(const std::string& name, const std::optional<std::string>& address) override {
    // Read afresh each time: applications come and go while we run.
    const auto ids = desktop_app_ids_by_name();
    if (auto found = ids.find(name); found != ids.end()) {
      std::vector<std::string> addresses;
      if (address) addresses.push_back(*address);
      return open_id(found->second, addresses);
    }
    if (!address) return sorvane::err("no application named '" + name + "'");
    return shell::plugins::open_with_system(*address);
  }

  sorvane::Result<void> open_path(const std::string& path) override { return shell::plugins::open_with_system(path); }
};

}  // namespace

AppOpener& desktop_app_opener() {
  static auto* opener = new DesktopAppOpener();
  return *opener;
}

}  // namespace platform
