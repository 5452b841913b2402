/*
 * Checks the permission table made from the real capability sets, first as data, then through the
 * functions that read it, and last through a fake shell. One table is built on first use and
 * shared as a constant, so the tests do not depend on their order. Expected counts and grant lists
 * are written out by hand, which means that adding or removing a permission must be matched by a
 * change here.
 */
#include "config/permissions.h"

#include <set>

#include <gtest/gtest.h>

#include "config/app_context.h"
#include "platform/shell/fake_shell.h"
#include "platform/shell/page_protocol.h"

namespace config {
namespace {

using platform::shell::CallOrigin;

// A function-local static is built at the first call, and handing it out as const keeps one test
// from changing what another sees.
const PermissionTable& table() {
  static const PermissionTable t = make_permission_table(capability_sets());
  return t;
}

TEST(PermissionTable, KeysGrantsAndScope) {
  const auto& t = table();
  // Counts distinct keys, so a command granted twice adds one.
  EXPECT_EQ(t.allowed.size(), 117u);
  std::set<std::string> plugins;
  for (const auto& [key, grants] : t.allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    // "plugin:" has 7 characters: in "plugin:app|version" the bar is at 10, so 3 characters from
    // position 7 give "app".
    plugins.insert(key.substr(7, key.find('|') - 7));
    for (const auto& g : grants) {
      EXPECT_TRUE(g.local);
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_FALSE(g.scope.has_value());
    }
  }
  EXPECT_EQ(plugins.size(), 16u);
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.command_scopes.empty());

  const std::vector<std::string> all = {"main", "notification", "onboarding", "settings"};
  const std::vector<std::string> launcher = {"main"};
  struct Case {
    const char* key;
    std::vector<std::vector<std::string>> grants;  // window lists, in order
  };
  // The cases cover a key from the launcher set alone, from one permission of the first set, from
  // two permissions of it, and from both sets.
  for (const auto& c : std::vector<Case>{
           {"plugin:autostart|enable", {launcher}},
           {"plugin:app|version", {all}},
           {"plugin:image|rgba", {all, all}},
           {"plugin:window|start_dragging", {all, all}},
           {"plugin:window|current_monitor", {all, all}},
           {"plugin:window|hide", {all}},
           {"plugin:updater|check", {all, launcher}},
           {"plugin:updater|download_and_install", {all, launcher}},
       }) {
    auto it = t.allowed.find(c.key);
    // Must stop the test, since the next lines dereference the iterator; the size check after it
    // likewise guards the indexing.
    ASSERT_NE(it, t.allowed.end()) << c.key;
    ASSERT_EQ(it->second.size(), c.grants.size()) << c.key;
    for (std::size_t i = 0; i < c.grants.size(); ++i) EXPECT_EQ(it->second[i].windows, c.grants[i]) << c.key;
  }

  ASSERT_EQ(t.global_scopes.size(), 1u);
  const auto& opener = t.global_scopes.at("opener");
  // Compared as JSON arrays, so the order of the URLs counts as well as their content.
  EXPECT_EQ(nlohmann::json(opener.allow),
            nlohmann::json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(PermissionTable, LabelPatterns) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  // "?" needs exactly one character: in "m?in" against "mn" it takes the "n", which leaves "in"
  // unmatched.
  for (auto c : {Case{"main", "main", true}, Case{"main", "main2", false}, Case{"main", "mai", false},
                 Case{"*", "anything", true}, Case{"set*", "settings", true}, Case{"m?in", "main", true},
                 Case{"m?in", "mn", false}, Case{"*s", "settings", true}, Case{"*s", "main", false}}) {
    EXPECT_EQ(label_matches(c.pattern, c.label), c.match) << c.pattern << " " << c.label;
  }
}

TEST(PermissionTable, Admission) {
  const char* windows[] = {"main", "settings", "onboarding", "notification", "browser"};
  struct Case {
    const char* key;
    std::set<std::string> admitted;  // among `windows`
  };
  // "browser" is missing from this set because no capability set names it, so it must be refused
  // for every key below.
  const std::set<std::string> four = {"main", "settings", "onboarding", "notification"};
  // An empty set marks a key that the table does not hold. "plugin:window|hide2" and "window|hide"
  // show that neither a longer name nor a missing prefix is accepted for a real key.
  for (const auto& c : std::vector<Case>{
           {"plugin:autostart|enable", {"main"}},
           {"plugin:autostart|is_enabled", {"main"}},
           {"plugin:window|hide", four},
           {"plugin:event|listen", four},
           {"plugin:updater|install", four},
           {"plugin:window|close", {}},
           {"plugin:window|set_focus", {}},
           {"plugin:webview|create_webview_window", {}},
           {"plugin:deep-link|is_registered", {}},
           {"plugin:opener|open_path", {}},
           {"plugin:fs|read_file", {}},
           {"plugin:fs|write_text_file", {}},
           {"plugin:fs|exists", {}},
           {"plugin:fs|remove", {}},
           {"plugin:window|hide2", {}},
           {"window|hide", {}},
       }) {
    for (const char* w : windows) {
      // Comparing with set membership tests both directions, so a window admitted by mistake fails
      // just as one refused by mistake does.
      EXPECT_EQ(admits(table(), CallOrigin{w, std::string(platform::shell::kPageOrigin), true}, c.key),
                c.admitted.count(w) > 0)
          << c.key << " from " << w;
      // A page the application did not serve: refused whatever the window.
      EXPECT_FALSE(admits(table(), CallOrigin{w, "https://example.com", false}, c.key)) << c.key;
    }
  }
  // The cases above try a few names of this plug-in; this covers whatever key the table might hold
  // for it.
  for (const auto& [key, grants] : table().allowed) EXPECT_FALSE(key.starts_with("plugin:fs|")) << key;
}

TEST(PermissionTable, AppCommandsByWindow) {
  struct Case {
    const char* window;
    bool local;
    bool admitted;
  };
  // The page must be local and the window listed: "main" fails when not local, and "browser" fails
  // although it is local.
  for (auto c : {Case{"main", true, true}, Case{"settings", true, true}, Case{"onboarding", true, true},
                 Case{"notification", true, true}, Case{"browser", true, false}, Case{"main", false, false},
                 Case{"other", true, false}}) {
    EXPECT_EQ(admits_app_command(CallOrigin{c.window, "", c.local}), c.admitted) << c.window;
  }
}

// The table as the shell's bridge applies it: a refused call fails with the
// ACL text and reaches no handler.
TEST(PermissionTable, ThroughTheShellBridge) {
  platform::shell::AppBuilder builder;
  builder.identity = {"Vantrel", "0.9.42", "com.vantrel.macos"};
  // The bridge gets the same function and table that the earlier tests call directly, so this test
  // adds only the path through the shell.
  builder.capability_check = [](const CallOrigin& caller, std::string_view key) {
    return admits(table(), caller, key);
  };
  for (const char* label : {"main", "settings", "notification"}) {
    platform::shell::WindowConfig w;
    w.label = label;
    w.page = "index.html";
    w.visible = false;
    builder.windows.push_back(w);
  }
  platform::shell::FakeShell shell(std::move(builder));
  ASSERT_TRUE(shell.start());

  auto refused = shell.invoke("settings", "plugin:autostart|enable");
  // Checked first because the lines below read the outcome of the call, which needs an answer.
  ASSERT_TRUE(refused->answered);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->value, "Command plugin:autostart|enable not allowed by ACL");

  auto hidden = shell.invoke("notification", "plugin:window|hide");
  EXPECT_TRUE(hidden->answered && hidden->ok) << hidden->value;
  // Unlike the calls before it, this one passes an argument, the event to listen for.
  auto listened = shell.invoke("notification", "plugin:event|listen", {{"event", "notification-show"}});
  EXPECT_TRUE(listened->answered && listened->ok) << listened->value;

  // Even the window with the most grants is refused a command that no permission names.
  auto closed = shell.invoke("main", "plugin:window|close");
  EXPECT_EQ(closed->value, "Command plugin:window|close not allowed by ACL");
}

}  // namespace
}  // namespace config
