/*
 * Checks the folder lookups on a resolver of the test's own, steered by environment variables and
 * overrides. A ScopedEnv holds a variable for the length of its scope, with nullptr for unset, so
 * the blocks decide what each lookup sees. The private-folder tests work on real folders in a
 * temporary tree and plant links and wider modes there to provoke refusals. Where the answer
 * depends on the machine, the expected value comes from the password database or /proc/self/exe.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/temp_tree_test_support.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

using testing_support::ScopedEnv;

// googletest builds a new fixture for each test, so a resolver starts without overrides, and what
// a test sets never reaches the shared one behind paths().
class PathsTest : public testing::Test {
 protected:
  void TearDown() override { resolver.clear_overrides(); }
  Paths resolver;
};

TEST_F(PathsTest, AppDataFolderFollowsXdgDataHome) {
  // HOME is pinned so that the three rows that fall back to it have a known result on any machine.
  ScopedEnv home("HOME", "/home/ada");
  struct Case {
    const char* xdg;
    const char* expected;
  } cases[] = {
      {"/data/ada", "/data/ada/com.vantrel.macos"},
      {nullptr, "/home/ada/.local/share/com.vantrel.macos"},
      {"", "/home/ada/.local/share/com.vantrel.macos"},              // empty counts as unset
      {"relative/dir", "/home/ada/.local/share/com.vantrel.macos"},  // relative is ignored
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    auto dir = resolver.app_data_dir();
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(*dir, c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST_F(PathsTest, HomeFallsBackToThePasswordDatabase) {
  ScopedEnv home("HOME", nullptr);
  // This entry lies in storage that another getpwuid call may overwrite. The resolver uses
  // getpwuid_r with a buffer of its own, so the entry is still good for the comparison below.
  passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  auto dir = resolver.home_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, entry->pw_dir);
}

TEST_F(PathsTest, TempFolderFollowsTmpdir) {
  {
    // The folder need not exist: temp_dir() returns the path without touching the disk.
    ScopedEnv tmp("TMPDIR", "/var/tmp/vantrel");
    EXPECT_EQ(resolver.temp_dir(), "/var/tmp/vantrel");
  }
  ScopedEnv tmp("TMPDIR", nullptr);
  EXPECT_EQ(resolver.temp_dir(), "/tmp");
}

// Looks at a link itself, not its target. A failed lstat gives 0, which cannot pass for the 0700
// the tests expect.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(PathsTest, PrivateTempFolderIsTheRuntimeFolderWhenItIsOurs) {
  testing_support::TempTree tree;
  ScopedEnv runtime("XDG_RUNTIME_DIR", tree.root().c_str());
  auto made = resolver.private_temp_dir();
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, tree / "vantrel");
  EXPECT_EQ(mode_of(*made), 0700u);
  ASSERT_TRUE(resolver.private_temp_dir()) << "an existing folder of ours serves again";

  // A planted link, a folder others may enter: refused, never used.
  fs::remove(*made);
  fs::create_directory(tree / "elsewhere");
  // The link's target is ours and 0700, so the link alone can be the reason for the refusal.
  fs::permissions(tree / "elsewhere", fs::perms::owner_all);
  fs::create_directory_symlink(tree / "elsewhere", *made);
  EXPECT_FALSE(resolver.private_temp_dir());
  fs::remove(*made);
  fs::create_directory(*made);
  // Mode 0750: a real folder with the right owner, so the mode alone decides.
  fs::permissions(*made, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  auto refused = resolver.private_temp_dir();
  ASSERT_FALSE(refused);
  // The text tells this refusal from a failed mkdir, whose message starts with "cannot create".
  EXPECT_EQ(refused.error(), "not a private folder: " + made->string());
}

// Without a runtime folder: one folder per user in the temporary folder, the
// same for every run, so a run finds what an earlier one left there.
TEST_F(PathsTest, PrivateTempFolderWithoutARuntimeFolderIsTheUsersOwn) {
  testing_support::TempTree tree;
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmp("TMPDIR", tree.root().c_str());
  // User id 1000, for example, gives vantrel-1000 in the tree.
  const fs::path expected = tree / ("vantrel-" + std::to_string(::geteuid()));
  auto first = resolver.private_temp_dir();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, expected);
  EXPECT_EQ(mode_of(*first), 0700u);
  auto second = resolver.private_temp_dir();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // Removed by a cleaner: made again.
  fs::remove(*first);
  ASSERT_TRUE(resolver.private_temp_dir());
  EXPECT_TRUE(fs::is_directory(expected));
  // Planted by someone else (here: a folder others may enter): refused.
  fs::permissions(expected, fs::perms::owner_all | fs::perms::others_exec);
  EXPECT_FALSE(resolver.private_temp_dir());
}

TEST_F(PathsTest, VolumesFolderIsTheUsersMediaFolder) {
  {
    ScopedEnv user("USER", "ada");
    EXPECT_EQ(*resolver.volumes_dir(), "/media/ada");
    resolver.set_override(Folder::Volumes, "/t/volumes");
    EXPECT_EQ(*resolver.volumes_dir(), "/t/volumes");
    // Left in place, the override would answer the password-database check below with /t/volumes.
    resolver.set_override(Folder::Volumes, std::nullopt);
  }
  ScopedEnv user("USER", nullptr);
  passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(*resolver.volumes_dir(), fs::path("/media") / entry->pw_name);
}

TEST_F(PathsTest, ResourceFolderIsBesideTheRunningBinary) {
  auto dir = resolver.resource_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  // Expects the build tree's layout. With no "resources" beside the test binary, a share/vantrel
  // folder next to the binary's folder would be returned instead.
  EXPECT_EQ(*dir, fs::read_symlink("/proc/self/exe").parent_path() / "resources");
}

TEST_F(PathsTest, OverridesWinUntilCleared) {
  ScopedEnv home("HOME", "/home/ada");
  resolver.set_override(Folder::AppData, "/t/data");
  resolver.set_override(Folder::Resources, "/t/res");
  resolver.set_override(Folder::Home, "/t/home");
  resolver.set_override(Folder::Temp, "/t/tmp");
  EXPECT_EQ(*resolver.app_data_dir(), "/t/data");
  EXPECT_EQ(*resolver.resource_dir(), "/t/res");
  EXPECT_EQ(*resolver.home_dir(), "/t/home");
  EXPECT_EQ(resolver.temp_dir(), "/t/tmp");

  // Empties one slot only; the other three overrides stay until clear_overrides().
  resolver.set_override(Folder::Home, std::nullopt);
  EXPECT_EQ(*resolver.home_dir(), "/home/ada");
  resolver.clear_overrides();
  EXPECT_EQ(*resolver.app_data_dir(), "/home/ada/.local/share/com.vantrel.macos");
}

TEST_F(PathsTest, ResolveJoinsToTheBaseFolder) {
  resolver.set_override(Folder::AppData, "/t/data");
  resolver.set_override(Folder::Home, "/home/ada");
  struct Case {
    Folder base;
    const char* relative;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {Folder::AppData, "settings.json", "/t/data/settings.json"},
      {Folder::AppData, "realms/icons", "/t/data/realms/icons"},
      {Folder::Home, "Downloads", "/home/ada/Downloads"},
      {Folder::Home, "Library/Mobile Documents", "/home/ada/Library/Mobile Documents"},
      {Folder::Home, "", "/home/ada/"},  // an empty path gives the folder with one "/"
      {Folder::AppData, "/etc/passwd", nullptr},
  };
  for (const auto& c : cases) {
    auto path = resolver.resolve(c.base, c.relative);
    if (c.expected) {
      ASSERT_TRUE(path.ok()) << c.relative << ": " << path.error();
      // Compared as text, because path equality would take a doubled slash for a single one.
      EXPECT_EQ(path->string(), c.expected);
    } else {
      EXPECT_FALSE(path.ok()) << c.relative;
    }
  }
}

// Compares addresses: overrides set through one call must be seen through the next.
TEST_F(PathsTest, ProcessWideResolverIsOne) { EXPECT_EQ(&paths(), &paths()); }

}  // namespace
}  // namespace platform
