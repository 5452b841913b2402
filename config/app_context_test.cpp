/*
 * Pins the compiled-in configuration to exact values and tries its asset scope on real files. The
 * AppContext tests each build a fresh context and compare its fields with literals, so a
 * deliberate change of configuration has to be made here as well. The SemVer test runs accepted
 * texts through parsing and back to text. The ConfiguredAssetScope tests share a fixture that lays
 * out a temporary folder tree and loads the configured patterns into the shell's matcher before
 * each test body runs.
 */
#include "config/app_context.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/shell/asset_scope.h"

namespace config {
namespace {

namespace fs = std::filesystem;
using platform::shell::TitleBarStyle;

TEST(AppContext, IdentityPackageAndPlugins) {
  auto c = generate_app_context();
  EXPECT_EQ(c.identity.name, "Vantrel");
  // The version is spelled out here and again as numbers in the package check below; both change
  // with each new application version.
  EXPECT_EQ(c.identity.version, "0.9.42");
  EXPECT_EQ(c.identity.identifier, "com.vantrel.macos");
  EXPECT_EQ(c.package.version, (SemVer{0, 9, 42, "", ""}));
  EXPECT_EQ(c.package.name, "Vantrel");
  EXPECT_TRUE(c.macos_private_api);
  EXPECT_FALSE(c.global_api_object);
  EXPECT_EQ(c.build.frontend_dist, "../dist");
  EXPECT_EQ(c.build.dev_url, "http://localhost:1420/");
  EXPECT_EQ(c.bundle.icons, std::vector<std::string>{"icons/icon.icns"});
  // The compiled-in pages travel in the context.
  for (auto page : {"/index.html", "/settings.html", "/onboarding.html", "/notification.html"}) {
    EXPECT_NE(c.pages.assets.find(page), nullptr) << page;
    // serve_page looks up this same key to add the hashes of a page's inline scripts. Only the
    // presence of an entry is checked, so a page with an empty hash list passes.
    EXPECT_NE(c.pages.page_hashes.find(page), nullptr) << page;
  }

  // Checked before the lookups below, because operator[] on a non-const JSON object inserts a null
  // for a missing key and would change the count.
  ASSERT_EQ(c.plugins.size(), 2u);
  EXPECT_EQ(c.plugins["deep-link"], nlohmann::json::parse(R"({"desktop":{"schemes":["vantrel"]}})"));
  const auto& updater = c.plugins["updater"];
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  std::string endpoint = updater["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://"));
  // The marker has to be still unexpanded in the context; the next check expands it.
  EXPECT_TRUE(endpoint.ends_with("/v08/{{arch}}/latest.json"));
  EXPECT_EQ(expand_update_endpoint(endpoint), "https://updates.vantrel.app/v08/x86_64/latest.json");
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);

  EXPECT_EQ(c.default_window_icon.width, 512u);
  EXPECT_EQ(c.default_window_icon.height, 512u);
  // 512 * 512 pixels at 4 bytes each.
  EXPECT_EQ(c.default_window_icon.rgba.size(), 1048576u);
  EXPECT_EQ(c.manifests.size(), 18u);
}

TEST(AppContext, PolicyIsTheSafeText) {
  auto c = generate_app_context();
  // Compares the whole text, so even a reordered directive or a changed space fails. The literal
  // is split at other points than the constant, but the joined strings are what count.
  EXPECT_EQ(c.security.csp,
            "default-src 'self' ipc: http://ipc.localhost; img-src 'self' asset: http://asset.localhost data: blob: "
            "https:; media-src 'self' asset: http://asset.localhost; style-src 'self' 'unsafe-inline'; script-src "
            "'self';");
  EXPECT_EQ(c.security.csp.find("unsafe-eval"), std::string::npos);
  EXPECT_TRUE(c.security.capabilities.empty());
  EXPECT_TRUE(c.security.csp_modification);
  EXPECT_FALSE(c.security.freeze_prototype);
}

TEST(AppContext, WindowsMainThenOnboarding) {
  auto c = generate_app_context();
  ASSERT_EQ(c.windows.size(), 2u);
  const auto& main = c.windows[0];
  const auto& onboarding = c.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(onboarding.label, "onboarding");

  // One row holds an attribute's expected value for each window and a getter that reads it from
  // either. The getters capture nothing, which is what lets the lambdas convert to plain function
  // pointers.
  struct Row {
    const char* attribute;
    bool main, onboarding;
    bool (*get)(const platform::shell::WindowConfig&);
  };
  // Rows such as "focus", "incognito" and "drag_drop" read fields that neither window function
  // sets, so they pin the defaults of WindowConfig. "fullscreen" and "zoom_or_extensions" join two
  // flags with ||: an expected false proves both are off, whereas an expected true would not tell
  // which one is on.
  const Row rows[] = {
      {"create", true, true, [](const auto& w) { return w.create; }},
      {"visible", false, false, [](const auto& w) { return w.visible; }},
      {"center", false, true, [](const auto& w) { return w.center; }},
      {"resizable", false, false, [](const auto& w) { return w.resizable; }},
      {"maximizable", false, false, [](const auto& w) { return w.maximizable; }},
      {"minimizable", false, true, [](const auto& w) { return w.minimizable; }},
      {"closable", false, true, [](const auto& w) { return w.closable; }},
      {"decorations", false, true, [](const auto& w) { return w.decorations; }},
      {"hidden_title", true, true, [](const auto& w) { return w.hidden_title; }},
      {"transparent", true, false, [](const auto& w) { return w.transparent; }},
      {"shadow", true, true, [](const auto& w) { return w.shadow; }},
      {"always_on_top", true, false, [](const auto& w) { return w.always_on_top; }},
      {"always_on_bottom", false, false, [](const auto& w) { return w.always_on_bottom; }},
      {"all_workspaces", true, false, [](const auto& w) { return w.visible_on_all_workspaces; }},
      {"skip_taskbar", true, false, [](const auto& w) { return w.skip_taskbar; }},
      {"accept_first_mouse", true, true, [](const auto& w) { return w.accept_first_mouse; }},
      {"focus", true, true, [](const auto& w) { return w.focus; }},
      {"focusable", true, true, [](const auto& w) { return w.focusable; }},
      {"fullscreen", false, false, [](const auto& w) { return w.fullscreen || w.maximized; }},
      {"content_protected", false, false, [](const auto& w) { return w.content_protected; }},
      {"drag_drop", true, true, [](const auto& w) { return w.drag_drop_enabled; }},
      {"incognito", false, false, [](const auto& w) { return w.incognito; }},
      {"zoom_or_extensions", false, false, [](const auto& w) { return w.zoom_hotkeys || w.browser_extensions; }},
      {"devtools", true, true, [](const auto& w) { return w.devtools; }},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.get(main), row.main) << row.attribute;
    EXPECT_EQ(row.get(onboarding), row.onboarding) << row.attribute;
  }
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(onboarding.page, "onboarding.html");
  EXPECT_EQ(main.title, "Vantrel");
  EXPECT_EQ(onboarding.title, "Welcome to Vantrel");
  EXPECT_EQ(main.size.width, 750);
  EXPECT_EQ(main.size.height, 112);
  EXPECT_EQ(main.min_size->width, 750);
  EXPECT_EQ(main.max_size->width, 1200);
  EXPECT_EQ(main.max_size->height, 750);
  EXPECT_EQ(onboarding.size.width, 900);
  EXPECT_EQ(onboarding.min_size->height, 600);
  // An empty optional means the window function left the field unset, which differs from setting
  // it to zero.
  EXPECT_FALSE(onboarding.max_size.has_value());
  EXPECT_FALSE(main.position.has_value());
  EXPECT_FALSE(main.background_color.has_value());
  // ASSERT rather than EXPECT, since the next two lines dereference the optional and must not run
  // when it is empty.
  ASSERT_TRUE(onboarding.background_color.has_value());
  EXPECT_EQ(onboarding.background_color->r, 0x11);
  EXPECT_EQ(onboarding.background_color->a, 255);
  EXPECT_EQ(main.title_bar_style, TitleBarStyle::Standard);
  EXPECT_EQ(onboarding.title_bar_style, TitleBarStyle::Overlay);
}

TEST(SemVer, Parse) {
  struct Case {
    const char* text;
    bool ok;
    const char* back;
  };
  // The refused texts fail at different steps: "1.2" finds no second dot, "01.2.3" has a leading
  // zero, "1.2.x" has no digits in its last part, "1.2.3-" has an empty pre-release, and the empty
  // text finds no first dot.
  for (auto c : {Case{"0.9.42", true, "0.9.42"}, Case{"1.2.3-beta.1+7", true, "1.2.3-beta.1+7"}, Case{"1.2", false, ""},
                 Case{"01.2.3", false, ""}, Case{"1.2.x", false, ""}, Case{"1.2.3-", false, ""}, Case{"", false, ""}}) {
    SemVer v;
    EXPECT_EQ(parse_semver(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v.to_string(), c.back);
    }
  }
}

// The configured scope inside a real folder tree: links and dots resolved by
// the shell's matcher, exactly as the asset scheme checks a request.
class ConfiguredAssetScope : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time apart, and the first remove_all
  // clears what an earlier run with the same id may have left. Both tests in one process use the
  // same path, so each relies on TearDown or this clearing for a clean start.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vantrel-scope-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* f : {"res/pages/logo.png", "data/.icons/x.png", "data/.hidden/x", "data/.app-icons/a.webp",
                          "data/superlink-icons/s.png", "data/realms/icons/r.png", "data/commands/c1/icon.png",
                          "data/commands/c1/script.sh", "data/settings.json", "home/.ssh/id_rsa", "home/Music/song.mp3",
                          "data/.Icons/Y.PNG"}) {
      fs::create_directories((root_ / f).parent_path());
      // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
      // file before the matcher can look at it.
      std::ofstream(root_ / f) << "x";
    }
    // "res" stands in for $RESOURCE and "data" for $APPDATA; "home" lies outside both, so no
    // configured pattern reaches it.
    platform::shell::AssetScope::Folders folders{(root_ / "res").string(), (root_ / "data").string()};
    // The loop's hidden reference binds to a member of the temporary context, which keeps the
    // whole context alive until the loop ends. Getting the list through a function that returns a
    // reference would not ensure that.
    for (const auto& p : generate_app_context().security.asset_scope) {
      // A refused pattern ends SetUp with a fatal failure, and GoogleTest then skips the test body
      // instead of checking a partly filled scope.
      ASSERT_TRUE(scope_.add_pattern(p, folders)) << p;
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  // GoogleTest makes a new fixture object for each test, so a grant made in one test does not
  // reach the other.
  platform::shell::AssetScope scope_;
};

TEST_F(ConfiguredAssetScope, AdmitsOnlyItsFolders) {
  struct Case {
    const char* path;
    bool allowed;
  };
  for (auto c :
       {Case{"res/pages/logo.png", true}, Case{"data/.icons/x.png", true}, Case{"data/.Icons/Y.PNG", true},
        Case{"data/.app-icons/a.webp", true}, Case{"data/superlink-icons/s.png", true},
        Case{"data/realms/icons/r.png", true}, Case{"data/commands/c1/icon.png", true},
        Case{"data/commands/c1/script.sh", false}, Case{"data/settings.json", false}, Case{"data/.hidden/x", false},
        Case{"home/.ssh/id_rsa", false}, Case{"home/Music/song.mp3", false}, Case{"data/.icons/../.hidden/x", false}}) {
    // Joining paths with / does not normalise them, so the ".." reaches the matcher as written.
    EXPECT_EQ(scope_.allows((root_ / c.path).string()), c.allowed) << c.path;
  }
}

// The same path is refused before the grant and allowed after it, so the grant alone makes the
// difference. The last check shows that it does not spread to another file under "home".
TEST_F(ConfiguredAssetScope, RunTimeGrantAdmitsOneFile) {
  auto song = (root_ / "home/Music/song.mp3").string();
  EXPECT_FALSE(scope_.allows(song));
  scope_.grant(song);
  EXPECT_TRUE(scope_.allows(song));
  EXPECT_FALSE(scope_.allows((root_ / "home/.ssh/id_rsa").string()));
}

}  // namespace
}  // namespace config
