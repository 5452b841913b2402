/*
 * Tests which arguments count as deep links, how the scheme handler is registered, and when URLs
 * reach listeners. A shell script in a temporary folder stands in for xdg-mime: it logs its calls
 * and remembers the last default set, so the tests can tell a query from a change. Each call of
 * shell() followed by start() plays one launch of the program, and launches within a test share
 * the folder, which is how a later start finds what an earlier one left.
 */
#include "platform/shell/plugins/deep_link.h"

#include <gtest/gtest.h>

#include "platform/shell/fake_shell.h"
#include "platform/shell/plugins/test_support.h"

namespace platform::shell::plugins {
namespace {

using testing::TempFolder;

TEST(DeepLink, UrlsOfTheConfiguredSchemes) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> urls;
  } cases[] = {
      {{"vantrel://x?y=1"}, {"vantrel://x?y=1"}},
      {{"--autostart", "VANTREL://open", "https://x.y", "vantrel:"}, {"VANTREL://open"}},
      {{"vantrelx://a", "/path/vantrel:x"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(deep_link_urls(c.args, {"vantrel"}), c.urls);
}

class DeepLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
    // Answers "query default" with the last default set; records the
    // "default" calls.
    const auto state = folder.path() / "default-handler";
    // Every call adds one line to `calls`. A query then prints the saved default, or nothing
    // before the first one is set, and stops. A "default" call goes on to write its arguments to
    // xdg-mime.log, one per line, and saves "$2", the entry's file name. One saved name serves for
    // all schemes, which is enough for the single scheme used here.
    testing::write_text(xdg_mime, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + calls.string() +
                                      "'\nif [ \"$1\" = query ]; then cat '" + state.string() +
                                      "' 2>/dev/null; exit 0; fi\nprintf '%s\\n' \"$@\" >> '" +
                                      (folder.path() / "xdg-mime.log").string() + "'\nprintf '%s\\n' \"$2\" > '" +
                                      state.string() + "'\n");
    // The plugin runs the script as a program, so it needs the execute permission.
    std::filesystem::permissions(xdg_mime, std::filesystem::perms::owner_all);
  }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

  // Builds a launch but does not start it, so a test can add listeners first. With `app_data` left
  // empty the plugin keeps no record and asks xdg-mime at every start. The program need not exist,
  // but an entry at ../share/applications/vantrel.desktop beside its folder would make it count as
  // installed.
  std::unique_ptr<FakeShell> shell(std::vector<std::string> launch_args,
                                   std::filesystem::path program = "/opt/v/vantrel", std::string app_data = {}) {
    AppBuilder builder;
    builder.paths.app_data = std::move(app_data);
    builder.identity = {"Vantrel", "0.9.42", "com.vantrel.macos"};
    builder.capability_check = [](const CallOrigin&, std::string_view) { return true; };
    builder.plugin(std::make_unique<DeepLinkPlugin>(DeepLinkOptions{.schemes = {"vantrel"},
                                                                    .launch_args = std::move(launch_args),
                                                                    .program = std::move(program),
                                                                    .xdg_mime = xdg_mime.string()}));
    WindowConfig main;
    main.label = "main";
    main.page = "index.html";
    builder.windows.push_back(main);
    return std::make_unique<FakeShell>(std::move(builder));
  }

  // Has to stay ahead of the two paths below, which are initialised from it in order of
  // declaration.
  TempFolder folder;
  std::filesystem::path xdg_mime = folder.path() / "xdg-mime";
  std::filesystem::path calls = folder.path() / "xdg-mime-calls.log";  // every call, queries too
};

TEST_F(DeepLinkTest, RegistersTheSchemeHandlerAtStart) {
  auto app = shell({});
  ASSERT_TRUE(app->start());
  auto entry = testing::read_text(folder.path() / "data/applications/vantrel-handler.desktop");
  EXPECT_NE(entry.find("\nExec=\"/opt/v/vantrel\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/vantrel;\n"), std::string::npos) << entry;
  // Three lines for one call, since the script logs each argument on its own line.
  EXPECT_EQ(testing::read_text(folder.path() / "xdg-mime.log"),
            "default\nvantrel-handler.desktop\nx-scheme-handler/vantrel\n");
  EXPECT_EQ(app->invoke("main", "plugin:deep-link|get_current")->value, nullptr);
  EXPECT_FALSE(app->invoke("main", "plugin:deep-link|register", {{"protocol", "https"}})->ok);
  // This was the only registered scheme, so the list becomes empty and the entry file is removed
  // rather than rewritten.
  EXPECT_TRUE(app->invoke("main", "plugin:deep-link|unregister", {{"protocol", "vantrel"}})->ok);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "data/applications/vantrel-handler.desktop"));
}

// Neither start has a data folder, so the second one does query the default. The script answers
// with the plugin's own entry name, and so neither the file nor the default is touched; an
// unchanged write time shows that the entry was not replaced by an equal one.
TEST_F(DeepLinkTest, LaterStartsLeaveTheUsersDefaultsAlone) {
  const auto entry = folder.path() / "data/applications/vantrel-handler.desktop";
  ASSERT_TRUE(shell({})->start());
  const auto written = std::filesystem::last_write_time(entry);
  ASSERT_TRUE(shell({})->start());
  EXPECT_EQ(std::filesystem::last_write_time(entry), written);
  EXPECT_EQ(testing::read_text(folder.path() / "xdg-mime.log"),
            "default\nvantrel-handler.desktop\nx-scheme-handler/vantrel\n")
      << "one change of mimeapps.list, at the first start";
}

TEST_F(DeepLinkTest, TheRegistrationIsMadeOnceAndRememberedInTheDataFolder) {
  const auto data = folder.path() / "app-data";
  const auto entry = folder.path() / "data/applications/vantrel-handler.desktop";
  // Plays one launch and returns the whole call log so far. The log only grows, so each expected
  // text below is the one before plus the calls that launch should add.
  const auto calls_after = [&](std::filesystem::path program) {
    EXPECT_TRUE(shell({}, std::move(program), data.string())->start());
    return std::filesystem::exists(calls) ? testing::read_text(calls) : std::string();
  };
  const auto first = calls_after("/opt/v/vantrel");
  // The first query finds no saved default and prints nothing, so a "default" call follows.
  EXPECT_EQ(first,
            "query default x-scheme-handler/vantrel\ndefault vantrel-handler.desktop x-scheme-handler/vantrel\n");
  EXPECT_EQ(testing::read_text(data / kSchemeHandlerRecord), testing::read_text(entry));
  EXPECT_EQ(calls_after("/opt/v/vantrel"), first) << "a later start runs no xdg-mime at all";

  // The entry gone: made again, and the default only asked about.
  std::filesystem::remove(entry);
  auto expected = first + "query default x-scheme-handler/vantrel\n";
  // The record still matches but the entry does not, so registration runs again. The saved default
  // already names this entry file, which leaves just the query.
  EXPECT_EQ(calls_after("/opt/v/vantrel"), expected);
  EXPECT_TRUE(std::filesystem::exists(entry));

  // The program moved: its new entry is registered and remembered.
  expected += "query default x-scheme-handler/vantrel\n";
  // A new program path changes the entry's text but not its file name, so the entry is rewritten
  // while the default still holds. The next launch matches the new record and adds no call.
  EXPECT_EQ(calls_after("/srv/vantrel"), expected);
  EXPECT_NE(testing::read_text(entry).find("\nExec=\"/srv/vantrel\" %u\n"), std::string::npos);
  EXPECT_EQ(testing::read_text(data / kSchemeHandlerRecord), testing::read_text(entry));
  EXPECT_EQ(calls_after("/srv/vantrel"), expected);
}

// The entry under usr/share/applications is what marks the program in usr/bin as installed. That
// check comes before any other, so the older handler entry is removed and nothing is registered in
// its place.
TEST_F(DeepLinkTest, AnInstalledProgramRegistersNothingAtStart) {
  const auto prefix = folder.path() / "usr";
  std::filesystem::create_directories(prefix / "share/applications");
  testing::write_text(prefix / "share/applications/vantrel.desktop", "[Desktop Entry]\n");
  const auto entry = folder.path() / "data/applications/vantrel-handler.desktop";
  std::filesystem::create_directories(entry.parent_path());
  testing::write_text(entry, "[Desktop Entry]\nExec=/home/ada/vantrel/build/release/app/vantrel %u\n");

  ASSERT_TRUE(shell({}, prefix / "bin/vantrel")->start());
  EXPECT_FALSE(std::filesystem::exists(entry)) << "the entry of a run from a build folder is gone";
  // The script creates this log only on a "default" call.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "xdg-mime.log"));
}

TEST_F(DeepLinkTest, LaunchUrlArrivesAfterTheSetup) {
  auto app = shell({"vantrel://x?y=1"});
  std::vector<nlohmann::json> seen;
  // Listening before start() is what makes the next check meaningful: an event sent during the
  // start sequence would be caught here.
  app->listen(kDeepLinkEvent, [&](const nlohmann::json& urls) { seen.push_back(urls); });
  ASSERT_TRUE(app->start());
  EXPECT_TRUE(seen.empty());  // not during the start sequence
  // Runs what was posted to the main thread, including the plugin's emit of the launch URLs.
  app->run_pending();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], nlohmann::json::array({"vantrel://x?y=1"}));
  EXPECT_EQ(app->invoke("main", "plugin:deep-link|get_current")->value, nlohmann::json::array({"vantrel://x?y=1"}));
}

}  // namespace
}  // namespace platform::shell::plugins
