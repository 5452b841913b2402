/*
 * Tests the choice of root folders, what the walk below them finds, which ignore rules it follows
 * and when icons are rendered. Bundles are built in a temporary tree, with the home and data
 * folders pointed into it. Scans are mostly compared as "label: name" lines, so that both the root
 * a record came from and its position show.
 */
#include "items/app_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "items/app_bundle_test_support.h"
#include "items/startup_items_test_support.h"
#include "platform/fake_icon_provider.h"
#include "platform/temp_tree_test_support.h"

namespace items {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// ScanRoot and not in the unnamed one below; failed matches then show folder and label.
void PrintTo(const ScanRoot& root, std::ostream* out) { *out << root.folder << " (" << root.label << ")"; }

namespace {

namespace fs = std::filesystem;
using platform::testing_support::ScopedEnv;
using platform::testing_support::TempTree;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Fixture roots in a temporary tree with its own home folder (HOME and
// XDG_CONFIG_HOME point there, so the user's git excludes never count).
class AppScan : public ::testing::Test {
 protected:
  // The identifier comes from the folder's stem: apps/Foo.app gets id.Foo, and so does
  // home/Downloads/Foo.app.
  fs::path bundle(std::string_view relative) const {
    const auto at = tree_ / relative;
    return test_support::info_bundle(at, {{"CFBundleIdentifier", "id." + at.stem().string()}},
                                     test_support::PlistForm::Xml);
  }
  std::vector<ScanRoot> fixed() const {
    return {{tree_ / "apps", "Installed MacOS App"},
            {tree_ / "sys", "MacOS built-in app"},
            {tree_ / "core", "MacOS Utility"}};
  }
  // "label: name" of each record, in order.
  static std::vector<std::string> found(const std::vector<AppRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.label + ": " + r.name);
    return out;
  }

  // The order of these members matters: home_ is made in tree_, and the environment values and
  // folder overrides are built from those two.
  TempTree tree_;
  fs::path home_ = tree_.dir("home");
  ScopedEnv home_env_{"HOME", home_.c_str()};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", (home_ / ".config").c_str()};
  test_support::FolderOverrides folders_{tree_ / "resources", tree_ / "data"};
  platform::FakeIconProvider icons_;
};

TEST_F(AppScan, RootsFixedThenHomeApplicationsThenDownloads) {
  EXPECT_THAT(default_fixed_scan_roots(),
              ElementsAre(ScanRoot{"/Applications", "Installed MacOS App"},
                          ScanRoot{"/System/Applications", "MacOS built-in app"},
                          ScanRoot{"/System/Library/CoreServices/Applications", "MacOS Utility"}));

  // Only names that begin with "Applications" and lead to a folder count: "My Applications", the
  // lower-case folder, the text file and the link to nowhere are left out.
  tree_.dir("home/Applications");
  tree_.dir("home/Applications (Parallels)");
  tree_.dir("home/My Applications");
  tree_.dir("home/applications");
  tree_.file("home/Applications.txt");
  fs::create_directory_symlink(tree_.dir("apps"), home_ / "Applications Link");
  fs::create_directory_symlink(tree_ / "nowhere", home_ / "Applications Gone");

  auto roots = application_scan_roots(home_, false, fixed());
  ASSERT_EQ(roots.size(), 6u);
  EXPECT_EQ(std::vector(roots.begin(), roots.begin() + 3), fixed());
  // The listing order of a folder is not fixed, so these three are compared without regard to it.
  EXPECT_THAT(std::vector(roots.begin() + 3, roots.end()),
              UnorderedElementsAre(ScanRoot{home_ / "Applications", "User app"},
                                   ScanRoot{home_ / "Applications (Parallels)", "User app"},
                                   ScanRoot{home_ / "Applications Link", "User app"}));

  // Downloads only when asked for and present.
  EXPECT_EQ(application_scan_roots(home_, true, fixed()).size(), 6u);
  tree_.dir("home/Downloads");
  EXPECT_EQ(application_scan_roots(home_, false, fixed()).size(), 6u);
  EXPECT_EQ(application_scan_roots(home_, true, fixed()).back(),
            (ScanRoot{home_.string() + "/Downloads", "Installed MacOS App"}));

  // A home folder that cannot be listed adds nothing.
  EXPECT_EQ(application_scan_roots(tree_ / "nowhere", true, fixed()), fixed());
}

TEST_F(AppScan, WhatTheWalkFindsAndWhatItNeverEnters) {
  // Counting from apps as 0: Tools 1, Sub 2, Deeper 3, More 4, Five.app 5. Six.app has Most in
  // between and lies at 6.
  bundle("apps/Tools/Sub/Deeper/More/Five.app");      // depth 5: found
  bundle("apps/Tools/Sub/Deeper/More/Most/Six.app");  // depth 6: not
  bundle("apps/.Hidden/Hidden.app");
  bundle("apps/Foo.app");
  bundle("apps/Foo.app/Contents/Helpers/Helper.app");
  // Game.app has no property list of its own, so only Inner gives a record here.
  bundle("apps/Game.app/Wrapper/Inner.app");  // a bundle's other folders are walked
  tree_.dir("apps/Broken.app");
  tree_.file("apps/Notes.app.txt", "not a bundle");
  bundle("sys/Preview.app");
  bundle("core/Tools.app");
  bundle("home/Applications/Mine.app");
  bundle("home/Downloads/Foo.app");  // a second copy under another root

  const auto scan_without = scan_application_roots(application_scan_roots(home_, false, fixed()), icons_);
  EXPECT_THAT(found(scan_without),
              ElementsAre("Installed MacOS App: Foo", "Installed MacOS App: Inner", "Installed MacOS App: Five",
                          "MacOS built-in app: Preview", "MacOS Utility: Tools", "User app: Mine"));
  EXPECT_EQ(scan_without[0].path, (tree_ / "apps/Foo.app").string());

  const auto scan_with = scan_application_roots(application_scan_roots(home_, true, fixed()), icons_);
  // The six from before plus the Foo in Downloads, which comes last because its root does; sharing
  // an identifier does not merge the two.
  ASSERT_EQ(scan_with.size(), 7u);
  EXPECT_EQ(found(scan_with).back(), "Installed MacOS App: Foo");
  EXPECT_EQ(scan_with.back().path, home_.string() + "/Downloads/Foo.app");
}

TEST_F(AppScan, IgnoreRulesApplyInsideRepositoriesOnly) {
  bundle("apps/repo/Kept.app");
  bundle("apps/repo/Ignored.app");
  // An empty .git folder is enough to make this a repository, so .gitignore counts here but not in
  // sys/plain, where both bundles are found.
  tree_.dir("apps/repo/.git");
  tree_.file("apps/repo/.gitignore", "Ignored.app\n");
  bundle("sys/plain/Kept.app");
  bundle("sys/plain/Ignored.app");
  tree_.file("sys/plain/.gitignore", "Ignored.app\n");
  bundle("core/Listed.app");
  bundle("core/Also.app");
  // An .ignore file applies without a repository, so Also.app is dropped.
  tree_.file("core/.ignore", "Also.app\n");

  EXPECT_THAT(found(scan_application_roots(fixed(), icons_)),
              ElementsAre("Installed MacOS App: Kept", "MacOS built-in app: Ignored", "MacOS built-in app: Kept",
                          "MacOS Utility: Listed"));
}

TEST_F(AppScan, IconsAreRenderedAfterTheReadsOnlyWhenMissing) {
  for (int i = 0; i < 40; ++i) bundle("apps/App" + std::to_string(i) + ".app");
  // The cache file is named after the identifier, so App7 already has its icon: 40 bundles, 39
  // renders.
  tree_.file("data/.app-icons/id.App7.webp", "kept");

  const auto records = scan_application_roots(fixed(), icons_);
  ASSERT_EQ(records.size(), 40u);
  EXPECT_EQ(icons_.calls, 39);
  EXPECT_TRUE(fs::exists(tree_ / "data/.app-icons/id.App0.webp"));
  EXPECT_EQ(fs::file_size(tree_ / "data/.app-icons/id.App7.webp"), 4u);

  // The second scan reads all 40 again, but their icons are cached by now and the count stays at
  // 39.
  EXPECT_EQ(scan_application_roots(fixed(), icons_).size(), 40u);
  EXPECT_EQ(icons_.calls, 39);
}

}  // namespace
}  // namespace items
