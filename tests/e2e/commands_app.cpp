// The program the command-dispatch end-to-end test drives: the GTK shell
// with one window "main" showing the test page and the application's real
// dispatcher as its command handler, with two test commands bound under
// registered names: get_realm (main thread) echoes its realmId, soulver_query
// (async, on the task pool) echoes its query; every other registered name
// refuses as not part of this program.
#include <filesystem>
#include <string>

#include "commands/arguments.h"
#include "commands/dispatcher.h"
#include "commands/reply.h"
#include "tests/e2e/e2e_app.h"
#include "tests/e2e/rest_of_commands.h"
#include "tests/e2e/test_pages.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::shell;
using nlohmann::json;

// The base policy of the application's pages.
constexpr const char* kPolicy =
    "default-src 'self' 'unsafe-inline' 'unsafe-eval' ipc: http://ipc.localhost; script-src 'self' 'unsafe-inline' "
    "'unsafe-eval';";

// Echoes one text argument under `key` as {key: value, "success": true}.
commands::Handler echo(std::string key) {
  return [key](commands::CommandRequest request) {
    auto value = commands::decode_arg<std::string>(request, key);
    if (!value) return commands::reject_args(std::move(request), value.error());
    commands::respond_json(std::move(request), json{{key, *value}, {"success", true}});
  };
}

}  // namespace

int main(int argc, char** argv) {
  const bool automation = vantrel::e2e::started_by_driver(argc, argv);
  auto files = vantrel::e2e::load_test_pages();

  AppBuilder builder;
  builder.identity = {"vantrel-e2e", "0.9.42", "com.vantrel.e2e"};
  auto temp = fs::temp_directory_path().string();
  builder.paths = {temp + "/vantrel-e2e-data", temp + "/vantrel-e2e-resources", temp, temp};
  builder.pages = static_pages(std::move(files), kPolicy);
  builder.automation = automation;
  builder.windows.push_back(vantrel::e2e::window("main", "index.html", "Vantrel", {750, 440}));

  commands::command_registry().bind("get_realm", echo("realmId"));
  commands::command_registry().bind("soulver_query", echo("query"));
  vantrel::e2e::refuse_the_rest_of_the_commands(commands::command_registry());
  builder.invoke_handler(commands::invoke_handler);
  return vantrel::e2e::run(std::move(builder));
}
