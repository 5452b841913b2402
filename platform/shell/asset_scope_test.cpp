/*
 * Checks glob matching and path decisions against tables of expected answers and a real directory
 * tree. The first test passes pattern and path pairs straight to glob_match. The others use a
 * fixture that builds folders, files and two symbolic links under a fresh temporary directory,
 * hands the resource and app data folders to a scope, and then asks allows() about paths in and
 * around them. The last test uses a scope of its own with no folders added, so nothing from the
 * fixture can admit a path.
 */
#include "platform/shell/asset_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform::shell {
namespace {

namespace fs = std::filesystem;

TEST(GlobMatch, Rules) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"/a/**", "/a/b/c.txt", true},
      {"/a/**", "/a", true},  // "**" may match no component
      {"/a/**", "/b/c", false},
      {"/A/**", "/a/B", true},  // case ignored
      {"/a/*.png", "/a/x.PNG", true},
      {"/a/*.png", "/a/b/x.png", false},  // "*" never crosses "/"
      {"/a/?.png", "/a/x.png", true},
      {"/a/?png", "/a/.png", false},  // "?" never matches a leading dot
      {"/a/?", "/a/", false},
      {"/a/**", "/a/.ssh/id_rsa", false},  // "**" never enters hidden folders
      {"/a/**", "/a/b/.hidden", false},
      {"/a/*", "/a/.hidden", false},              // nor does "*"
      {"/a/.icons/**", "/a/.icons/x.png", true},  // a dot spelled out matches
      {"/a/\\*", "/a/*", true},                   // escaped wildcard is literal
      {"/a/\\*", "/a/b", false},
      {"/a/**/c", "/a/b/x/c", true},
      {"/a/**/c", "/a/c", true},
      {"/a/**/c", "/a/b/d", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.path), c.match) << c.pattern << " vs " << c.path;
  }
}

class AssetScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/asset-scope-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array and not a string literal.
    root_ = fs::path(::mkdtemp(tmpl));
    resource_ = root_ / "Resources";
    app_data_ = root_ / "data" / "com.vantrel.macos";
    for (const auto& dir :
         {resource_ / "sounds", app_data_ / ".app-icons", app_data_ / ".crash-secrets", root_ / "home/.ssh"}) {
      fs::create_directories(dir);
    }
    for (const auto& file :
         {resource_ / "sounds/ding.mp3", app_data_ / ".app-icons/x.webp", app_data_ / ".crash-secrets/k",
          app_data_ / "settings.json", root_ / "home/.ssh/id_rsa", root_ / "home/movie.mp4"}) {
      // An ofstream creates a file but no missing parent folder, so this loop depends on the
      // directories made above.
      std::ofstream(file) << "x";
    }
    // Each link has its name on one side of the scope and its target on the other, so the cases
    // for them pass only if the target decides.
    fs::create_symlink(root_ / "home/.ssh/id_rsa", resource_ / "link-out");
    fs::create_symlink(resource_ / "sounds/ding.mp3", root_ / "home/link-in");
    scope_.add_application_folders({resource_.string(), app_data_.string()});
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, resource_, app_data_;
  AssetScope scope_;
};

TEST_F(AssetScopeTest, PathsOfTheApplicationScope) {
  struct Case {
    std::string path;
    bool allowed;
  };
  // On a file system that tells case apart, SOUNDS/DING.MP3 names no existing file, so that case
  // also shows that a path need not exist to be allowed.
  const Case cases[] = {
      {(resource_ / "sounds/ding.mp3").string(), true},                 // resource file
      {(app_data_ / ".app-icons/x.webp").string(), true},               // icon folder
      {(app_data_ / ".crash-secrets/k").string(), false},               // other hidden folder of app data
      {(app_data_ / "settings.json").string(), false},                  // app data itself is not in scope
      {(root_ / "home/.ssh/id_rsa").string(), false},                   // private key
      {(root_ / "home/movie.mp4").string(), false},                     // anywhere else on disk
      {(resource_ / "SOUNDS/DING.MP3").string(), true},                 // case ignored
      {(resource_ / "sounds/../../home/.ssh/id_rsa").string(), false},  // ".." resolved first
      {(app_data_ / ".app-icons/../.app-icons/x.webp").string(), true},
      {(resource_ / "link-out").string(), false},  // link out of the scope
      {(root_ / "home/link-in").string(), true},   // link into it
      {"sounds/ding.mp3", false},                  // relative
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope_.allows(c.path), c.allowed) << c.path;
}

TEST_F(AssetScopeTest, GrantedFileUntilRevoked) {
  auto movie = (root_ / "home/movie.mp4").string();
  EXPECT_FALSE(scope_.allows(movie));
  scope_.grant(movie);
  EXPECT_TRUE(scope_.allows(movie));
  EXPECT_FALSE(scope_.allows((root_ / "home/.ssh/id_rsa").string()));  // a grant is one file
  // Revoked under another spelling than the one granted: the next check passes only if
  // "home/./movie.mp4" and "home/movie.mp4" count as the same file.
  scope_.revoke((root_ / "home/./movie.mp4").string());
  EXPECT_FALSE(scope_.allows(movie));
}

TEST_F(AssetScopeTest, PatternsThatOpenTheWholeDiskAreRefused) {
  AssetScope scope;
  AssetScope::Folders folders{resource_.string(), app_data_.string()};
  for (const char* pattern : {"**", "/**", "/*/x", "*", "relative/**", "$NOWHERE/**"}) {
    EXPECT_FALSE(scope.add_pattern(pattern, folders)) << pattern;
  }
  EXPECT_FALSE(scope.allows((root_ / "home/movie.mp4").string()));
  EXPECT_TRUE(scope.add_pattern("$APPDATA/.icons/**", folders));
}

}  // namespace
}  // namespace platform::shell
