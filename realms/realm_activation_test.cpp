/*
 * Tests for address normalisation, glob matching, the two realm database lookups and the renderer
 * actions. The pure functions run through case tables. The lookups use a real database in a
 * temporary folder, filled by RealmDbTest, and the emitters use a fake shell whose recorded events
 * are read back through EmitterTest's actions(). Each test gets a fresh fixture, so slots, streams
 * and recorded events do not carry over.
 */
#include "realms/realm_activation.h"

#include <gtest/gtest.h>

#include <sstream>

#include "application_settings/application_settings.h"
#include "mdb/mdb.h"
#include "mdb/realm_db.h"
#include "mdb/test_support.h"
#include "realms/realms.h"
#include "runtime/test_shell.h"

namespace realms {
namespace {

using nlohmann::json;
// A slot's content as try_get gives it.
using Held = std::optional<std::optional<std::string>>;
// The outer optional is filled and the inner one empty: the slot could be read and holds no realm.
// A bare std::nullopt would leave the outer one empty instead.
const Held kNoRealmHeld = Held(std::optional<std::string>());
using platform::shell::FakeShell;

// The table also pins what stays: letter case, the query, a scheme other than http or https, and
// "www" without its dot.
TEST(NormalizeTriggerUrl, DropsSchemeFragmentWwwAndTrailingSlashes) {
  const struct {
    const char* url;
    const char* normalized;
  } cases[] = {
      {"https://www.Example.com/Docs/#top", "Example.com/Docs"},
      {"https://www.example.com", "example.com"},
      {"https://example.com/", "example.com"},
      {"https://example.com/#frag", "example.com"},  // the fragment goes before the slash
      {"http://example.com/a?q=1#x", "example.com/a?q=1"},
      {"www.example.com/", "example.com"},
      {"wwwexample.com", "wwwexample.com"},
      {"ftp://example.com/", "ftp://example.com"},
      {"#only", ""},
      {"https://example.com///", "example.com"},
  };
  // The streamed input names the failing row, since all cases share one line.
  for (const auto& c : cases) EXPECT_EQ(normalize_trigger_url(c.url), c.normalized) << c.url;
}

// A pattern has to cover the whole text, so "a*b*c" rejects "aXbYcZ" for its last letter. "straße"
// keeps its "ß" when lower-cased and so differs from "strasse".
TEST(GlobMatch, StarRunsAndCaseFolding) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"*", "", true},
      {"*", "anything/at/all", true},
      {"github.com", "GitHub.com", true},
      {"GITHUB.COM/*", "github.com/x", true},
      {"github.com/*", "github.com", false},
      {"*.github.com", "docs.github.com", true},
      {"*.github.com", "github.com", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a*c", "abcbc", true},  // the star takes more after a false start
      {"ÄRGER*", "ärger.de", true},
      {"straße", "STRASSE", false},  // code points, not folded strings
      {"", "", true},
      {"", "a", false},
      {"abc", "ab", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

class RealmDbTest : public ::testing::Test {
 protected:
  // An ASSERT failure in SetUp keeps the test body from running, so no test queries a half-filled
  // database.
  void SetUp() override {
    std::ostringstream quiet;
    auto connection = mdb::init_realm_db(folder.path(), mdb::InitContext{&quiet, &quiet});
    ASSERT_TRUE(connection) << connection.error();
    ASSERT_TRUE(connection->execute(
        "INSERT INTO Realms (realm_id, name, theme_id, iat, uat) VALUES ('host', 'H', 'sea', 1, 1), "
        "('sub', 'S', NULL, 1, 1), ('pages', 'P', NULL, 1, 1), ('scheme', 'X', NULL, 1, 1)"));
    // The website triggers overlap on purpose, and the values cover a scheme, a bare host, a
    // leading star and a page pattern. The "app" row shares its host with no website pattern that
    // could match, so a hit on "example.org" would show that the kind filter had failed.
    ASSERT_TRUE(
        connection->execute("INSERT INTO RealmTriggers (realm_id, trigger_kind, trigger_value, iat) VALUES "
                            "('scheme', 'website', 'https://example.org', 1), ('host', 'website', 'example.com', 1), "
                            "('sub', 'website', '*.example.com', 1), ('pages', 'website', 'example.net/*', 1), "
                            "('host', 'app', 'example.org', 1)"));
    cell.set(std::make_shared<mdb::SharedConnection>(std::move(connection).value()));
  }
  mdb::testing::TempDir folder;
  // Declared after the folder and so destroyed first, giving up its hold on the connection before
  // the folder goes.
  mdb::ConnectionCell cell;
};

TEST_F(RealmDbTest, WebsiteTriggersMatchTheNormalisedAddress) {
  const struct {
    const char* url;
    std::optional<std::string> realm;
  } cases[] = {
      {"example.com", "host"},       {"EXAMPLE.com/docs/a", "host"},  // a bare host covers its pages
      {"docs.example.com", "sub"},   {"docs.example.com/page", std::nullopt}, {"example.net/page", "pages"},
      {"example.net", std::nullopt}, {"example.org", std::nullopt},  // a pattern with a scheme, and an app trigger
  };
  for (const auto& c : cases) EXPECT_EQ(match_website_trigger(cell, c.url), c.realm) << c.url;

  // A cell that was never given a connection stands for the missing realm database.
  mdb::ConnectionCell closed;
  EXPECT_EQ(match_website_trigger(closed, "example.com"), std::nullopt);
}

// A NULL theme ("sub") and an absent realm ("missing") give the same empty result, so callers
// cannot tell them apart.
TEST_F(RealmDbTest, ThemeIdOfARealm) {
  EXPECT_EQ(get_realm_theme_id(cell, "host"), std::optional<std::string>("sea"));
  EXPECT_EQ(get_realm_theme_id(cell, "sub"), std::nullopt);
  EXPECT_EQ(get_realm_theme_id(cell, "missing"), std::nullopt);
  mdb::ConnectionCell closed;
  EXPECT_EQ(get_realm_theme_id(closed, "host"), std::nullopt);
}

// The emitters over a fake shell with window "main".
class EmitterTest : public ::testing::Test {
 protected:
  // Settings stay null here; the tests that call emit_apply_theme supply their own cell. Both
  // streams are captured so that messages can be compared.
  void SetUp() override {
    ASSERT_TRUE(shell.start());
    active.create();
    targets.app = &shell;
    targets.active_realm = &active;
    targets.default_theme = &theme;
    targets.out = &out;
    targets.err = &err;
  }
  // Keeps the payloads of renderer actions in the order sent and drops other events the shell may
  // have recorded.
  std::vector<json> actions() const {
    std::vector<json> sent;
    for (const auto& e : shell.emitted()) {
      if (e.event == "renderer-action") sent.push_back(e.payload);
    }
    return sent;
  }

  FakeShell shell{runtime::testing::builder_with({"main"})};
  RealmSlot active;
  JsonSlot theme;
  std::ostringstream out, err;
  ActivationTargets targets;
};

TEST_F(EmitterTest, DeactivateClearsTheActiveRealmAndTellsThePage) {
  active.try_set("work", std::chrono::milliseconds(0));
  emit_deactivate_realm(targets);
  EXPECT_EQ(active.try_get(std::chrono::milliseconds(0)), kNoRealmHeld);
  ASSERT_EQ(actions().size(), 1u);
  EXPECT_EQ(actions()[0], json::parse(R"({"act": "deactivate_realm", "data": null})"));

  // A busy slot keeps its realm; the page is told all the same.
  active.try_set("work", std::chrono::milliseconds(0));
  // A wait of 1 ms in place of the default 50 lets the attempt to clear the held slot give up
  // quickly.
  targets.active_realm_wait = std::chrono::milliseconds(1);
  {
    std::lock_guard hold(active.mutex_for_tests());
    emit_deactivate_realm(targets);
  }
  // The clear timed out, so "work" is still there, yet the count below rises to two because the
  // message went out.
  EXPECT_EQ(active.try_get(std::chrono::milliseconds(0)), Held("work"));
  EXPECT_EQ(actions().size(), 2u);
}

// The first two calls find the cache empty and follow the dark flag; the third finds a value and
// ignores it.
TEST_F(EmitterTest, DefaultRealmThemeIsTheCachedOneOrTheBuiltIn) {
  apply_default_realm_theme_task(targets, true);
  apply_default_realm_theme_task(targets, false);
  // The cached value is a whole reply with its "success" key, and it is expected to arrive
  // unchanged rather than reduced to the inner theme.
  const json cached = {{"success", true}, {"theme", {{"id", "sea"}}}};
  theme.set(cached);
  apply_default_realm_theme_task(targets, true);
  const auto sent = actions();
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& s : sent) EXPECT_EQ(s["act"], "apply-theme-for-realm");
  EXPECT_EQ(sent[0]["data"], *application_settings::theme_to_json(application_settings::default_dark_theme()));
  EXPECT_EQ(sent[1]["data"], *application_settings::theme_to_json(application_settings::default_light_theme()));
  EXPECT_EQ(sent[2]["data"], cached);
}

// A settings cell that was never set fails to read, which takes the same path as a lock not had in
// time.
TEST_F(EmitterTest, ApplyThemeWithoutSettingsSaysSoAndSendsNothing) {
  application_settings::SettingsCell never_set;
  targets.settings = &never_set;
  emit_apply_theme(targets);
  EXPECT_EQ(out.str(), "[vantrel]: could not acquire settings lock for theme application\n");
  EXPECT_TRUE(actions().empty());
}

TEST_F(EmitterTest, ApplyThemeSendsTheSettingsThemeOfTheAppearance) {
  application_settings::SettingsCell settings;
  application_settings::ApplicationSettings record;
  settings.set(record);
  targets.settings = &settings;
  // Light has to be set explicitly to reach lightTheme, since anything else selects the dark one.
  shell.set_window_theme("main", platform::shell::Theme::Light);
  emit_apply_theme(targets);
  ASSERT_EQ(actions().size(), 1u);
  EXPECT_EQ(actions()[0]["act"], "apply-theme");
  EXPECT_EQ(actions()[0]["data"], *application_settings::theme_to_json(record.lightTheme));
}

}  // namespace
}  // namespace realms
