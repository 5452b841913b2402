// The program the end-to-end tests drive: the GTK shell with one window
// "main" showing a test page, a few commands, one plug-in and a permission
// rule that refuses that plug-in's command to "main".
//
// Page files come from two folders named at build time: the test pages and
// the compiled page-side shell modules (served under "shell/").
#include <sys/prctl.h>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/shell/app_handle.h"
#include "platform/shell/gtk_shell.h"
#include "tests/e2e/test_pages.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::shell;

// The base policy of the application's pages.
constexpr const char* kPolicy =
    "default-src 'self' 'unsafe-inline' 'unsafe-eval' ipc: http://ipc.localhost; img-src 'self' asset: "
    "http://asset.localhost data: blob: https:; media-src 'self' asset: http://asset.localhost; style-src 'self' "
    "'unsafe-inline'; script-src 'self' 'unsafe-inline' 'unsafe-eval';";

class ProbePlugin : public Plugin {
 public:
  std::string name() const override { return "probe"; }
  bool handle(AppHandle&, std::string_view command, InvokeRequest request) override {
    if (command != "secret") return false;
    request.reply->resolve("the secret");
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) automation |= std::string_view(argv[i]) == "--automation";
  // Driven by a test: end with the driver that started us, however it ends.
  if (automation) ::prctl(PR_SET_PDEATHSIG, SIGTERM);

  auto files = vantrel::e2e::load_test_pages();

  AppBuilder builder;
  builder.identity = {"vantrel-e2e", "0.9.42", "com.vantrel.e2e"};
  // The test names the resource folder, whose files the asset scheme serves.
  auto temp = fs::temp_directory_path().string();
  const char* resources = std::getenv("VANTREL_E2E_RESOURCES");
  builder.paths = {temp + "/vantrel-e2e-data", resources ? resources : temp + "/vantrel-e2e-resources", temp, temp};
  builder.pages = static_pages(std::move(files), kPolicy);
  builder.automation = automation;

  WindowConfig main_window;
  main_window.label = "main";
  main_window.page = "index.html";
  main_window.title = "Vantrel";
  main_window.size = {750, 440};
  builder.windows.push_back(main_window);

  // Events and window commands for every window; the probe's command only
  // for "settings".
  builder.capability_check = [](const CallOrigin& caller, std::string_view key) {
    if (key.starts_with("plugin:event|") || key.starts_with("plugin:window|")) return true;
    return key == "plugin:probe|secret" && caller.window == "settings";
  };
  builder.plugin(std::make_unique<ProbePlugin>());

  AppHandle* app = nullptr;
  builder.setup_routine([&app](AppHandle& handle) -> sorvane::Result<void> {
    app = &handle;
    return sorvane::ok();
  });
  builder.invoke_handler([&app](InvokeRequest request) {
    if (request.command == "echo") {
      request.reply->resolve(request.payload);
      return true;
    }
    if (request.command == "echo_later") {
      // Answered from another thread after the bridge's handler returned.
      std::thread([request = std::move(request)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        request.reply->resolve(request.payload);
      }).detach();
      return true;
    }
    if (request.command == "send_pong") {
      // Answer first, then the event, from a worker thread: both must reach
      // the page through the main thread.
      auto value = request.payload.value("value", nlohmann::json());
      auto caller = request.caller.window;
      request.reply->resolve(nullptr);
      std::thread([app, caller, value] { app->emit_to(caller, "pong", value); }).detach();
      return true;
    }
    return false;
  });

  auto code = run_gtk_application(std::move(builder), [](AppHandle&, const RunEvent&) {});
  if (!code) {
    std::fprintf(stderr, "ERR: Vantrel app failed to run: %s\n", code.error().c_str());
    return 1;
  }
  return *code;
}
