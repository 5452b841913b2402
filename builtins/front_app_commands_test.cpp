/*
 * Checks the front application commands through the registry, and the notices against a private X
 * server. The second test follows a window made active through the watcher, its descriptor and the
 * reader into the name cell.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "builtins/front_app.h"
#include "commands/test_request.h"
#include "platform/active_window_notices.h"
#include "platform/temp_tree_test_support.h"
#include "platform/x11_test_support.h"

namespace builtins {
namespace {

using commands::testing::Answer;

// Sends a command without arguments, waits for its answer and returns the value, so a test can
// compare it directly. A failed command shows its text in the test output.
nlohmann::json call(const commands::CommandRegistry& registry, const std::string& name) {
  auto answer = std::make_shared<Answer>();
  EXPECT_TRUE(registry.dispatch(commands::testing::make_request(name, nlohmann::json::object(), answer)));
  EXPECT_TRUE(answer->wait());
  EXPECT_TRUE(answer->ok) << answer->text;
  return answer->value();
}

TEST(FrontAppCommands, AnswerThroughTheDispatcher) {
  commands::CommandRegistry registry;
  runtime::TextCell front_app;
  bind_front_app_commands(registry, front_app);
  // Nothing has been set yet, and an untouched cell reads as "unknown".
  EXPECT_EQ(call(registry, "get_current_application"), "unknown");
  front_app.set("Text Editor");
  EXPECT_EQ(call(registry, "get_current_application"), "Text Editor");

  // No item index in this process: no icons, but the whole list.
  auto reply = call(registry, "get_ps_list");
  ASSERT_TRUE(reply["processes"].is_array());
  bool self = false;
  // The test's own process is the one row sure to be in the list on any machine.
  for (const auto& row : reply["processes"]) self = self || row["refIndex"] == ::getpid();
  EXPECT_TRUE(self);
  EXPECT_TRUE(reply["system_mem"].is_string());
}

TEST(FrontAppNotices, TheActiveWindowOnARealXServerBecomesTheCurrentApplication) {
  // Locals go in reverse order, so the client window is gone before the server it is connected to.
  platform::testing_x11::PrivateXServer server;
  platform::testing_x11::DisplayKeeper keeper;
  ASSERT_TRUE(keeper.ok());
  platform::testing_support::TempTree entries;
  // The entry's StartupWMClass equals the class given to the window below. The expected name, with
  // its space, stands only in this entry, so finding it in the cell shows that the entry was used.
  entries.file("applications/fixture-notes.desktop",
               "[Desktop Entry]\nType=Application\nName=Fixture Notes\nStartupWMClass=FixtureNotes\n");
  const auto data_home_dir = entries.root().string();
  platform::testing_support::ScopedEnv data_home("XDG_DATA_HOME", data_home_dir.c_str());

  platform::testing_x11::ClientWindow window("fixture-notes", "FixtureNotes");

  // Shared with the reader, which outlives the test's scope.
  auto app = std::make_shared<runtime::TextCell>(), url = std::make_shared<runtime::TextCell>();
  auto notices = platform::start_active_window_notices();
  ASSERT_TRUE(notices) << notices.error();
  std::thread reader([fd = notices->release(), app, url] {
    read_frontmost_notices(
        fd, {[](const std::string&) { return false; }, [](const std::string&) { return std::optional<std::string>(); }},
        {app.get(), url.get()});
  });
  window.make_active();
  // The name arrives from another thread, so the test polls every 10 ms. After ten seconds it
  // gives up and lets the check below fail instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (app->try_get() != "Fixture Notes" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(app->try_get(), "Fixture Notes");
  // The lookups call nothing a browser, so refresh_current_url returns before it touches the
  // address cell.
  EXPECT_FALSE(url->created());
  reader.detach();  // it ends when the watcher loses the server
}

}  // namespace
}  // namespace builtins
