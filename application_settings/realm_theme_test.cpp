/*
 * Tests which theme reaches the main window when a realm is applied. The fixture fills a realm
 * database, writes one theme file and starts a fake shell, and sources hands the database cell and
 * the shell to the functions under test. Results are judged from the events the shell recorded,
 * which sent() reduces to the theme payloads. apply_realm_theme starts from a realm id, while
 * apply_realm_theme_blocking is given the theme id itself, or none.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "application_settings/builtin_themes.h"
#include "application_settings/test_environment.h"
#include "application_settings/themes.h"
#include "mdb/mdb.h"
#include "mdb/realm_db.h"
#include "runtime/test_shell.h"

namespace application_settings {
namespace {

using nlohmann::json;
using platform::shell::FakeShell;
using platform::shell::Theme;

// A realm database in the test's folder with four realms, a theme file for
// one of them, and a fake shell with window "main".
class RealmThemeTest : public SettingsEnvTest {
 protected:
  void SetUp() override {
    SettingsEnvTest::SetUp();
    std::ostringstream quiet;
    auto connection = mdb::init_realm_db(data, mdb::InitContext{&quiet, &quiet});
    ASSERT_TRUE(connection) << connection.error();
    // The rows cover a theme with a file, an id that no file has, NULL and an empty text.
    ASSERT_TRUE(
        connection->execute("INSERT INTO Realms (realm_id, name, theme_id, iat, uat) VALUES "
                            "('themed', 'Work', 'sea1', 1, 1), ('deleted', 'Old', 'gone', 1, 1), "
                            "('plain', 'Home', NULL, 1, 1), ('empty', 'Empty', '', 1, 1)"));
    realm_db.set(std::make_shared<mdb::SharedConnection>(std::move(connection).value()));
    write_file(data / "themes" / "sea.json", R"({"id": "sea1", "name": "Sea", "text1": "#012"})");
    ASSERT_TRUE(shell.start());
  }

  // The realm themes sent so far.
  std::vector<json> sent() const {
    std::vector<json> out;
    for (const auto& e : shell.emitted()) {
      // Other events are skipped, but a renderer action for another window or with another act
      // fails the test.
      if (e.event != "renderer-action") continue;
      EXPECT_EQ(e.target, "main");
      EXPECT_EQ(e.payload["act"], "apply-theme-for-realm");
      out.push_back(e.payload["data"]);
    }
    return out;
  }

  FakeShell shell{runtime::testing::builder_with({"main"})};
  mdb::ConnectionCell realm_db;
  // Holds addresses, so the cell that SetUp fills later is seen through it.
  RealmThemeSources sources{&realm_db, &shell};
};

TEST_F(RealmThemeTest, SendsTheRealmsTheme) {
  const json dark = *theme_to_json(default_dark_theme());
  const json light = *theme_to_json(default_light_theme());
  const json sea = {{"id", "sea1"}, {"name", "Sea"}, {"text1", "#012"}};
  struct Case {
    std::string realm;
    Theme window;
    std::optional<json> theme;  // none: nothing sent
  };
  // A realm whose theme is gone sends nothing; NULL, an empty id and an unknown realm get the
  // default theme for the window's appearance.
  const std::vector<Case> cases = {
      {"themed", Theme::Light, sea},  {"deleted", Theme::Dark, std::nullopt}, {"plain", Theme::Dark, dark},
      {"plain", Theme::Light, light}, {"plain", Theme::System, dark},  // an appearance not known counts as dark
      {"empty", Theme::Light, light}, {"no-such-realm", Theme::Dark, dark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.realm);
    shell.set_window_theme("main", c.window);
    // The shell keeps its events across cases, so a case is measured by growth: one more payload
    // when a theme is expected, none otherwise.
    const auto before = sent().size();
    ::testing::internal::CaptureStdout();
    apply_realm_theme(c.realm, sources);
    ::testing::internal::GetCapturedStdout();
    const auto after = sent();
    ASSERT_EQ(after.size(), before + (c.theme ? 1 : 0));
    if (c.theme) {
      EXPECT_EQ(after.back(), *c.theme);
    }
  }
  EXPECT_EQ(dark["id"], "1");
}

TEST_F(RealmThemeTest, NothingWithoutDatabaseHandleOrWindow) {
  mdb::ConnectionCell closed;
  apply_realm_theme("plain", {&closed, &shell});
  apply_realm_theme("plain", {&realm_db, nullptr});
  apply_realm_theme_blocking(std::nullopt, {&realm_db, nullptr});
  // This shell has a window, but not "main", so even a theme id that exists must send nothing.
  FakeShell bare{runtime::testing::builder_with({"settings"})};
  ASSERT_TRUE(bare.start());
  apply_realm_theme_blocking(std::string("sea1"), {&realm_db, &bare});
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(bare.emitted().empty());
}

TEST_F(RealmThemeTest, BlockingTaskTakesTheThemeIdGiven) {
  apply_realm_theme_blocking(std::string("sea1"), sources);
  apply_realm_theme_blocking(std::nullopt, sources);
  ::testing::internal::CaptureStdout();
  apply_realm_theme_blocking(std::string("gone"), sources);
  ::testing::internal::GetCapturedStdout();
  auto themes = sent();
  // Three calls leave two payloads, because "gone" matches no theme and is not replaced by a
  // default.
  ASSERT_EQ(themes.size(), 2u);
  EXPECT_EQ(themes[0]["id"], "sea1");
  EXPECT_EQ(themes[1]["id"], "0");  // the window shows light
}

}  // namespace
}  // namespace application_settings
