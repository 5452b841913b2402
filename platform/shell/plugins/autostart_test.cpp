#include "platform/shell/plugins/autostart.h"

#include <gtest/gtest.h>

#include "platform/shell/fake_shell.h"
#include "platform/shell/plugins/desktop_entry.h"
#include "platform/shell/plugins/process.h"
#include "platform/shell/plugins/test_support.h"

namespace platform::shell::plugins {
namespace {

using testing::TempFolder;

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
      {"100%", R"("100%%")"},
  };
  for (const auto& c : cases) {
    auto quoted = quote_exec_argument(c.argument);
    ASSERT_TRUE(quoted) << c.argument;
    EXPECT_EQ(*quoted, c.quoted) << c.argument;
  }
  EXPECT_FALSE(quote_exec_argument("line\nbreak"));
}

class AutostartTest : public ::testing::Test {
 protected:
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
  EXPECT_NE(text.find("\nExec=\"/opt/vantrel/vantrel\" \"--autostart\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);

  EXPECT_TRUE(shell.invoke("main", "plugin:autostart|enable")->ok);  // again: same entry
  EXPECT_TRUE(shell.invoke("main", "plugin:autostart|disable")->ok);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(shell.invoke("main", "plugin:autostart|is_enabled")->value, false);
  EXPECT_TRUE(shell.invoke("main", "plugin:autostart|disable")->ok);  // nothing to remove
}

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
