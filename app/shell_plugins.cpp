#include "app/shell_plugins.h"

namespace app {
namespace {

// Holds a plug-in's place in the order until its implementation is
// registered here: it has no commands, so every call to it is "not found".
class StandInPlugin : public platform::shell::Plugin {
 public:
  explicit StandInPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace

std::vector<std::string> shell_plugin_names() {
  return {"single-instance", "dialog", "opener", "process", "drag",
          "deep-link",       "nspanel", "fs",    "autostart"};
}

std::vector<std::unique_ptr<platform::shell::Plugin>> make_shell_plugins() {
  std::vector<std::unique_ptr<platform::shell::Plugin>> plugins;
  for (const auto& name : shell_plugin_names()) plugins.push_back(std::make_unique<StandInPlugin>(name));
  return plugins;
}

std::unique_ptr<platform::shell::Plugin> make_updater_plugin() { return std::make_unique<StandInPlugin>("updater"); }

}  // namespace app
