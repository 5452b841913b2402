/*
 * Drives the panel commands by name through a registry and checks what they leave behind: flags,
 * emitted acts, recorded window operations and the counters of the base fixture. Work handed to
 * the pool needs drain() before its effects can be read, and a window change posted from there
 * needs shell.run_pending() after that. The last test stands apart from the fixture: it builds its
 * own Services, runs install_window and checks that names become bound and answer null.
 */
#include "window/panel_commands.h"

#include <gtest/gtest.h>

#include "clipboard/clipboard.h"
#include "commands/test_request.h"
#include "items/items.h"
#include "mdb/databases.h"
#include "application_settings/setting_changes.h"
#include "runtime/lifecycle.h"
#include "shortcut_handler/shortcut_handler.h"
#include "window/launcher_test_support.h"
#include "window/window.h"

namespace window {
namespace {

using platform::shell::WindowOp;

class PanelCommandsTest : public testing::LauncherTest {
 protected:
  explicit PanelCommandsTest(bool with_main = true) : LauncherTest(with_main) {}
  void SetUp() override {
    LauncherTest::SetUp();
    bind_panel_commands(registry, *context);
  }
  // Dispatches `name` and expects the reply null.
  void call(const std::string& name) {
    auto answer = std::make_shared<commands::testing::Answer>();
    // A failing ASSERT leaves only this helper, not the calling test, which goes on to its next
    // line.
    ASSERT_TRUE(registry.dispatch(commands::testing::make_request(name, nlohmann::json::object(), answer)));
    ASSERT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok) << name;
    EXPECT_EQ(answer->text, "null") << name;
  }
  std::vector<std::string> acts() {
    std::vector<std::string> out_acts;
    for (auto& e : emitted("renderer-action")) out_acts.push_back(e.payload["act"]);
    return out_acts;
  }
  // Only size changes are kept, so that moves do not disturb the counts; the window they belong to
  // is not looked at.
  std::vector<platform::shell::FakeShell::WindowOpRecord> size_ops() {
    std::vector<platform::shell::FakeShell::WindowOpRecord> out_ops;
    for (auto& op : shell.window_ops()) {
      if (op.op.kind == WindowOp::Kind::SetSize) out_ops.push_back(op);
    }
    return out_ops;
  }

  // As a member of the derived fixture it is destroyed before the base's members, to which the
  // bound handlers refer.
  commands::CommandRegistry registry;
};

TEST_F(PanelCommandsTest, PopToRootSearchWaitsForTheRevertBlockToEnd) {
  main()->set_size({750, 440});
  // Counted after the preparing resize, so that the comparisons below see only what the commands
  // cause.
  const auto before = size_ops().size();
  call("block_revert");
  EXPECT_TRUE(flags.revert_blocked);
  call("pop_to_root_search");
  // Both queues are run although nothing is expected, so a resize queued in spite of the flag
  // would show up.
  drain();
  shell.run_pending();
  EXPECT_EQ(size_ops().size(), before);
  EXPECT_EQ(search_mod_cleared, 0);

  call("unblock_revert");
  EXPECT_FALSE(flags.revert_blocked);
  call("pop_to_root_search");
  drain();
  shell.run_pending();  // the size change was posted from the pool
  ASSERT_EQ(size_ops().size(), before + 1);
  EXPECT_EQ(main()->state().inner_size.width, 750);
  EXPECT_EQ(main()->state().inner_size.height, 112);
  EXPECT_EQ(search_mod_cleared, 1);
  EXPECT_EQ(acts(), (std::vector<std::string>{"block_revert", "unblock_revert"}));
}

TEST_F(PanelCommandsTest, TheRevertFlagCountsNothing) {
  call("block_revert");
  call("block_revert");
  call("unblock_revert");
  EXPECT_FALSE(flags.revert_blocked);
}

TEST_F(PanelCommandsTest, UnblockRevertWaitsBeforeClearing) {
  context->waits.before_unblock = std::chrono::milliseconds(50);
  call("block_revert");
  const auto started = std::chrono::steady_clock::now();
  call("unblock_revert");
  // Only a lower bound is checked: sleep_for may take longer than asked, and steady_clock never
  // goes back.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
}

TEST_F(PanelCommandsTest, DialogsAndVanishing) {
  // The first two rows use the two names of one command; the last shows that setting a flag
  // already set leaves it set.
  struct Case {
    const char* command;
    bool vanishable_before, vanishable_after;
  } cases[] = {
      {"open_dialog", true, false},
      {"set_vanishable_off", true, false},
      {"set_vanishable_on", false, true},
      {"set_vanishable_on", true, true},
  };
  for (const auto& c : cases) {
    flags.vanishable = c.vanishable_before;
    call(c.command);
    EXPECT_EQ(flags.vanishable.load(), c.vanishable_after) << c.command;
  }
  EXPECT_EQ(ceded, 0);

  // Both flags start opposite to what close_dialog leaves, so that each change is visible.
  flags.vanishable = false;
  flags.cede_focus_pending = true;
  call("close_dialog");
  EXPECT_TRUE(flags.vanishable);
  // Read before drain(), because the handler itself clears this flag and not the pool task.
  EXPECT_FALSE(flags.cede_focus_pending);
  drain();
  EXPECT_EQ(ceded, 1);
}

class PanelCommandsWithoutMainTest : public PanelCommandsTest {
 protected:
  // Passing false leaves out window "main", while the commands are bound as before.
  PanelCommandsWithoutMainTest() : PanelCommandsTest(false) {}
};

TEST_F(PanelCommandsWithoutMainTest, BlockRevertStillSetsTheFlag) {
  call("block_revert");
  EXPECT_TRUE(flags.revert_blocked);
  call("unblock_revert");
  // The block has been lifted by now, so it is the absent window alone that stops the reset.
  call("pop_to_root_search");
  drain();
  EXPECT_EQ(search_mod_cleared, 0);
  EXPECT_TRUE(acts().empty());
}

// The program's install binds the real handlers of names that had none,
// and the launcher placement into the Services.
TEST(InstallWindow, BindsThePanelCommandsAndThePlacement) {
  platform::shell::FakeShell shell(testing::launcher_builder());
  ASSERT_TRUE(shell.start());
  mdb::ConnectionCell main_db, realm_db, clipboard_db, shortcuts_db;
  mdb::Databases databases{main_db, realm_db, clipboard_db, shortcuts_db};
  application_settings::SettingsCell settings;
  application_settings::SettingChanges changes;
  commands::CommandRegistry registry;
  runtime::Lifecycle lifecycle;
  runtime::Services services{shell, databases, settings, changes, registry, runtime::blocking_pool(), lifecycle, [] {}};
  const char* const panel_names[] = {"set_vanishable_on", "open_dialog", "action", "preview_file"};
  // None is bound beforehand, so the checks after install_window show its own work.
  for (const char* name : panel_names) EXPECT_FALSE(registry.bound(name)) << name;
  // The shortcut handler's and the clipboard's installs make their state
  // before the window's: the settings window and the shortcut actions hold
  // their switches.
  services.state.make<shortcut_handler::ShortcutHandlerState>();
  services.state.make<clipboard::ClipboardState>();
  install_window(services);
  for (const char* name : panel_names) EXPECT_TRUE(registry.bound(name)) << name;
  EXPECT_TRUE(services.position_launcher.bound());
  EXPECT_TRUE(services.toggle_launcher.bound());
  EXPECT_TRUE(services.open_settings_window.bound());
  // The shortcut actions read the program's re-index flag: while it is set
  // nothing reaches the launcher.
  items::item_index_cells().reindex_in_progress = true;
  shortcut_handler::dispatch_shortcut(shortcut_actions(services), "openVantrel");
  // Put back straight away, since the flag belongs to the program and not to this test.
  items::item_index_cells().reindex_in_progress = false;
  // (pop_to_root_search and close_dialog start work on the program's pool:
  // their own tests show them.)
  // (The preview commands post their work to the main thread, which the
  // test does not run.)
  const std::pair<const char*, nlohmann::json> calls[] = {
      {"set_vanishable_on", nlohmann::json::object()},
      {"set_vanishable_off", nlohmann::json::object()},
      {"open_dialog", nlohmann::json::object()},
      {"block_revert", nlohmann::json::object()},
      {"unblock_revert", nlohmann::json::object()},
      {"action", {{"act", "none"}}},
      {"set_mode_in_main_proc", {{"mode", "vantrel-notes"}}},
      {"preview_file", {{"path", "/tmp/a.txt"}}},
      {"close_file_preview", {{"restorePrevious", true}}},
  };
  // Each command is judged by its reply alone; the effects are not looked at here.
  for (const auto& [name, args] : calls) {
    auto answer = std::make_shared<commands::testing::Answer>();
    registry.dispatch(commands::testing::make_request(name, args, answer));
    ASSERT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok) << name;
    EXPECT_EQ(answer->text, "null") << name;
  }
}

}  // namespace
}  // namespace window
