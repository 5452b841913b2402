/*
 * Tests the quoting of Exec lines, the autostart plugin and the process plugin's exit command.
 * Quoting is checked twice: as exact text, and by letting GLib read a real entry and start a small
 * recording program. The plugin tests build an app with one plugin and one window in a FakeShell,
 * start it, and then call commands by "plugin:<name>|<command>" as a page does. The autostart test
 * also reads the entry file that the commands write.
 */
#include "platform/shell/plugins/autostart.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/shell/fake_shell.h"
#include "platform/shell/plugins/desktop_entry.h"
#include "platform/shell/plugins/process.h"
#include "platform/shell/plugins/test_support.h"

namespace platform::shell::plugins {
namespace {

using testing::TempFolder;

// A quote, backtick or dollar gets one backslash, but a backslash becomes four: reading the
// entry's string value halves them to two, and splitting the command line leaves one. "a%b c"
// becomes three parts with no space between them, so they join into one argument again. An empty
// argument needs its pair of quotes, or it would vanish from the line.
TEST(DesktopEntry, QuotesExecArguments) {
  struct Case {
    std::string argument;
    std::string quoted;
  } cases[] = {
      {"/opt/vantrel/vantrel", R"("/opt/vantrel/vantrel")"},
      {"/opt/my apps/vantrel", R"("/opt/my apps/vantrel")"},
      {"--autostart", R"("--autostart")"},
      {"a\"b`c$d", R"("a\"b\`c\$d")"},
      {"back\\slash", R"("back\\\\slash")"},
      {"100%", R"("100"%%)"},
      {"a%b c", R"("a"%%"b c")"},
      {"%%u", R"(%%%%"u")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    auto quoted = quote_exec_argument(c.argument);
    ASSERT_TRUE(quoted) << c.argument;
    EXPECT_EQ(*quoted, c.quoted) << c.argument;
  }
  // A raw newline would end the Exec line inside the entry file, so such an argument gives an
  // error instead of text.
  EXPECT_FALSE(quote_exec_argument("line\nbreak"));
}

// GLib reads the entry as a desktop does: it loads it, and a launch with a
// link starts the program at its path with the arguments as they were, for
// paths and arguments that hold '%', spaces and quotes.
TEST(DesktopEntry, GLibLoadsAndLaunchesTheEntry) {
  struct Case {
    std::string folder;
    std::string argument;
  } cases[] = {
      {"plain", "--autostart"},
      {"100% done", "--x=5%"},
      {"%u and %f", "%%u"},
      {"quote \" dollar $ back\\slash", "a b"},
  };
  TempFolder temp;
  int n = 0;
  for (const auto& c : cases) {
    const auto folder = temp.path() / c.folder;
    std::filesystem::create_directories(folder);
    const auto program = folder / "vantrel";
    // The number in the log and entry names keeps the cases apart, so the wait below cannot be
    // satisfied by the output of an earlier case.
    const auto log = temp.path() / ("launched-" + std::to_string(n));
    testing::write_recording_program(program, log);
    auto exec = exec_line(program, {c.argument}, "%u");
    ASSERT_TRUE(exec) << c.folder;
    const auto entry = temp.path() / ("entry-" + std::to_string(n++) + ".desktop");
    testing::write_text(entry, "[Desktop Entry]\nType=Application\nName=Vantrel\nExec=" + *exec + "\n");

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr) << "GLib refused Exec=" << *exec;
    // A list of one link, built on the stack as data, next and prev. GList holds plain void
    // pointers, hence the cast.
    GList uris{const_cast<char*>("vantrel://notes?id=7%20x"), nullptr, nullptr};
    GError* error = nullptr;
    const bool launched = g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error);
    g_object_unref(info);
    ASSERT_TRUE(launched) << (error ? error->message : "") << " Exec=" << *exec;
    // The recording program appends "$0"-less arguments; it is the right
    // program when it ran at all (no other is at that path).
    const std::string expected = c.argument + "\nvantrel://notes?id=7%20x\n";
    // The launch returns without waiting for the program, so the log is polled: at most 500 times
    // 10 ms, about 5 seconds. The check after the loop then reports whatever text was there last.
    for (int i = 0; i < 500 && testing::read_text(log) != expected; ++i) ::usleep(10'000);
    EXPECT_EQ(testing::read_text(log), expected) << "Exec=" << *exec;
  }
}

class AutostartTest : public ::testing::Test {
 protected:
  // xdg_folder takes the variable only when its value starts with '/', and otherwise falls back to
  // the home folder, so this has to be an absolute path.
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
  TempFolder folder;
};

TEST_F(AutostartTest, EnableDisableAndAskThroughThePages) {
  AppBuilder builder;
  builder.identity = {"Vantrel", "0.9.42", "com.vantrel.macos"};
  builder.capability_check = [](const CallOrigin&, std::string_view) { return true; };
  builder.plugin(std::make_unique<AutostartPlugin>(
      AutostartOptions{.args = {"--autostart"}, .program = std::filesystem::path("/opt/vantrel/vantrel")}));
  WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  builder.windows.push_back(main);
  FakeShell shell(std::move(builder));
  ASSERT_TRUE(shell.start());

  auto entry = folder.path() / "autostart" / "Vantrel.desktop";
  EXPECT_EQ(shell.invoke("main", "plugin:autostart|is_enabled")->value, false);
  auto enabled = shell.invoke("main", "plugin:autostart|enable");
  ASSERT_TRUE(enabled->ok) << enabled->value;
  EXPECT_EQ(shell.invoke("main", "plugin:autostart|is_enabled")->value, true);
  auto text = testing::read_text(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  // The newlines at both ends pin the whole line: the program, its one argument and no field code
  // after them.
  EXPECT_NE(text.find("\nExec=\"/opt/vantrel/vantrel\" \"--autostart\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);

  EXPECT_TRUE(shell.invoke("main", "plugin:autostart|enable")->ok);  // again: same entry
  EXPECT_TRUE(shell.invoke("main", "plugin:autostart|disable")->ok);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(shell.invoke("main", "plugin:autostart|is_enabled")->value, false);
  EXPECT_TRUE(shell.invoke("main", "plugin:autostart|disable")->ok);  // nothing to remove
}

// A missing code counts as 0, while a code that is not a number is refused and leaves exit_code()
// empty, which is not the same as 0. Each case gets its own shell, so an exit code cannot carry
// over from the case before.
TEST(ProcessPlugin, ExitEndsTheLoopWithTheCode) {
  struct Case {
    nlohmann::json args;
    bool ok;
    std::optional<int> code;
  } cases[] = {
      {{{"code", 3}}, true, 3},
      {nlohmann::json::object(), true, 0},
      {{{"code", "x"}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    AppBuilder builder;
    builder.capability_check = [](const CallOrigin&, std::string_view) { return true; };
    builder.plugin(std::make_unique<ProcessPlugin>());
    WindowConfig main;
    main.label = "main";
    main.page = "index.html";
    builder.windows.push_back(main);
    FakeShell shell(std::move(builder));
    ASSERT_TRUE(shell.start());
    auto call = shell.invoke("main", "plugin:process|exit", c.args);
    EXPECT_EQ(call->ok, c.ok) << c.args;
    EXPECT_EQ(shell.exit_code(), c.code) << c.args;
  }
}

}  // namespace
}  // namespace platform::shell::plugins
