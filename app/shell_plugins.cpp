/*
 * Turns the configuration and the test-adjustable settings into the shell's plug-ins.
 * make_shell_plugins builds the nine that come first, while updater_config and make_updater_plugin
 * stay separate so that the caller can register the updater later and reuse its settings. Both
 * configuration readers go through plugin_settings and texts, which treat an absent section or a
 * wrongly shaped list as empty instead of failing.
 */
#include "app/shell_plugins.h"

#include "runtime/login_item.h"
#include "runtime/second_instance.h"
#include "platform/shell/plugins/autostart.h"
#include "platform/shell/plugins/deep_link.h"
#include "platform/shell/plugins/dialog.h"
#include "platform/shell/plugins/drag.h"
#include "platform/shell/plugins/fs.h"
#include "platform/shell/plugins/opener.h"
#include "platform/shell/plugins/panel.h"
#include "platform/shell/plugins/process.h"
#include "platform/shell/plugins/single_instance.h"

namespace app {
namespace {

namespace plugins = platform::shell::plugins;

// The texts of a JSON array; anything else gives none.
std::vector<std::string> texts(const nlohmann::json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  // Items that are not text are skipped and the rest keep their order: ["a", 1, "b"] gives "a" and
  // "b".
  for (const auto& item : value) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

// The settings object of plug-in `name` in the configuration (null if none).
const nlohmann::json& plugin_settings(const config::AppContext& context, const char* name) {
  // Static, so that the reference returned for a missing section stays valid. Otherwise the result
  // points into context and must not outlive it.
  static const nlohmann::json none;
  if (!context.plugins.is_object()) return none;
  auto it = context.plugins.find(name);
  return it == context.plugins.end() ? none : *it;
}

}  // namespace

// Written out by hand, so a change to the list in make_shell_plugins has to be repeated here at
// the same position.
std::vector<std::string> shell_plugin_names() {
  return {"single-instance", "dialog", "opener", "process", "drag", "deep-link", "nspanel", "fs", "autostart"};
}

std::vector<std::unique_ptr<platform::shell::Plugin>> make_shell_plugins(const config::AppContext& context,
                                                                         const ShellPluginSettings& settings) {
  std::vector<std::unique_ptr<platform::shell::Plugin>> list;
  // First in the list, so that a launch which hands over to the running instance leaves before the
  // other plug-ins start.
  list.push_back(std::make_unique<plugins::SingleInstancePlugin>(plugins::SingleInstanceOptions{
      .on_second_instance = [](platform::shell::AppHandle& app, std::vector<std::string> args,
                               std::string cwd) { runtime::on_second_instance(app, std::move(args), std::move(cwd)); },
      .args = settings.launch_args,
      .socket_path = settings.instance_socket}));
  list.push_back(std::make_unique<plugins::DialogPlugin>());
  list.push_back(std::make_unique<plugins::OpenerPlugin>());
  list.push_back(std::make_unique<plugins::ProcessPlugin>());
  list.push_back(std::make_unique<plugins::DragPlugin>());
  const auto& deep_link = plugin_settings(context, "deep-link");
  // Each level is checked before it is read: on a const JSON object, operator[] requires the key
  // to exist, and value() throws on anything but an object. {"desktop": {"schemes": ["x"]}} gives
  // the one scheme "x"; a missing level gives none.
  list.push_back(std::make_unique<plugins::DeepLinkPlugin>(plugins::DeepLinkOptions{
      .schemes = deep_link.is_object() && deep_link.contains("desktop") && deep_link["desktop"].is_object()
                     ? texts(deep_link["desktop"].value("schemes", nlohmann::json()))
                     : std::vector<std::string>{},
      .launch_args = settings.launch_args,
      .register_at_start = settings.register_url_scheme}));
  list.push_back(std::make_unique<plugins::NativePanelPlugin>());
  list.push_back(std::make_unique<plugins::FsPlugin>());
  list.push_back(
      std::make_unique<plugins::AutostartPlugin>(plugins::AutostartOptions{.args = {runtime::kLoginItemArgument}}));
  return list;
}

// A missing section leaves endpoints and key empty but still fills in version and architecture.
// assemble_app decodes the key to decide whether update checks get a client.
plugins::UpdaterConfig updater_config(const config::AppContext& context) {
  const auto& updater = plugin_settings(context, "updater");
  plugins::UpdaterConfig c;
  if (updater.is_object()) {
    c.endpoints = texts(updater.value("endpoints", nlohmann::json()));
    // No key configured is no key at all: the updater then cannot be built.
    c.pubkey = updater.value("pubkey", std::string());
  } else {
    c.pubkey.clear();
  }
  c.current_version = context.identity.version;
  c.arch = std::string(config::build_architecture());
  return c;
}

// Takes its argument by value, so assemble_app can pass its settings here and go on using them.
std::unique_ptr<platform::shell::Plugin> make_updater_plugin(plugins::UpdaterConfig config) {
  return std::make_unique<plugins::UpdaterPlugin>(std::move(config));
}

}  // namespace app
