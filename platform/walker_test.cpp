/*
 * Checks which entries the directory walker yields and which errors it reports, by building small
 * trees on disk and comparing sets of paths. A test writes files into the fixture's tree, walks a
 * folder of it and compares what comes back. Both walking helpers feed one recorder, so a
 * sequential and a parallel walk give results that compare directly. Paths are kept relative to
 * the walked root and unordered, because the parallel walk promises no order.
 */
#include "platform/walker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempTree;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::UnorderedElementsAreArray;

// Each test walks its own tree with its own HOME and XDG_CONFIG_HOME, so
// the user's git configuration never counts.
class WalkerTest : public ::testing::Test {
 protected:
  // The initializers read tree, so tree must stay declared above home_ and xdg_: members are built
  // in declaration order, whatever the order written here.
  WalkerTest()
      : home_("HOME", (tree.root() / "home").c_str()),
        xdg_("XDG_CONFIG_HOME", (tree.root() / "home/.config").c_str()) {}

  struct Walked {
    std::set<std::string> entries;  // relative to the walked root ("" for it)
    std::vector<WalkError> errors;
  };

  Walked sequential(const std::filesystem::path& root, const WalkOptions& options) {
    Walked out;
    walk(root, options, [&](WalkItem&& item) {
      record(out, root, std::move(item));
      return WalkState::Continue;
    });
    return out;
  }

  // Each worker gets its own visitor, but all of them write to the one result, hence the mutex.
  // Capturing locals by reference works because walk_parallel returns only when the workers have
  // ended.
  Walked parallel(const std::filesystem::path& root, const WalkOptions& options) {
    Walked out;
    std::mutex mutex;
    walk_parallel(root, options, [&] {
      return [&](WalkItem&& item) {
        std::lock_guard lock(mutex);
        record(out, root, std::move(item));
        return WalkState::Continue;
      };
    });
    return out;
  }

  static void record(Walked& out, const std::filesystem::path& root, WalkItem&& item) {
    if (auto* e = std::get_if<WalkError>(&item)) {
      out.errors.push_back(std::move(*e));
      return;
    }
    const auto& entry = std::get<WalkEntry>(item);
    // The extra 1 skips the slash after the root: with root "/t/w", "/t/w/a/b" is recorded as
    // "a/b".
    out.entries.insert(entry.path == root.string() ? std::string() : entry.path.substr(root.string().size() + 1));
  }

  TempTree tree;

 private:
  ScopedEnv home_;
  ScopedEnv xdg_;
};

// Both folders hold a .gitignore, but only repo has a .git, so b.log and b.glob stay in plain
// while a.log, a.ex and a.glob go. The .ignore file needs no work tree, so c.tmp is dropped. In
// sub the nearer "!keep.log" is asked before the parent's "*.log" and saves keep.log but not
// other.log.
TEST_F(WalkerTest, GitRulesApplyOnlyInsideAWorkTree) {
  tree.dir("w/repo/.git/info");
  tree.file("w/repo/.gitignore", "*.log\n");
  tree.file("w/repo/.git/info/exclude", "*.ex\n");
  tree.file("w/repo/sub/.gitignore", "!keep.log\n");
  tree.file("w/repo/a.log");
  tree.file("w/repo/a.ex");
  tree.file("w/repo/a.glob");
  tree.file("w/repo/sub/keep.log");
  tree.file("w/repo/sub/other.log");
  tree.file("w/plain/.gitignore", "*.log\n");
  tree.file("w/plain/b.log");
  tree.file("w/plain/b.glob");
  tree.file("w/plain/.ignore", "*.tmp\n");
  tree.file("w/plain/c.tmp");
  tree.file("home/.config/git/ignore", "*.glob\n");

  auto walked = sequential(tree / "w", {});
  EXPECT_TRUE(walked.errors.empty());
  EXPECT_THAT(walked.entries, UnorderedElementsAreArray({"", "repo", "repo/sub", "repo/sub/keep.log", "plain",
                                                         "plain/b.log", "plain/b.glob"}));
}

// Had the default ignore file still been read, a.one would be gone too. The "~/" in the setting
// has to resolve through the HOME that the fixture set.
TEST_F(WalkerTest, TheGlobalExcludesFileComesFromTheGitConfiguration) {
  tree.dir("w/repo/.git");
  tree.file("w/repo/a.one");
  tree.file("w/repo/a.two");
  tree.file("home/.config/git/ignore", "*.one\n");  // replaced by the setting
  tree.file("home/.gitconfig", "[user]\n  name = x\n[core]\n  excludesFile = ~/my-excludes\n");
  tree.file("home/my-excludes", "*.two\n");
  EXPECT_THAT(sequential(tree / "w", {}).entries, UnorderedElementsAreArray({"", "repo", "repo/a.one"}));
}

// Patterns anchored by a slash still hit at every level, since each folder acts as if it had its
// own copy: "/build" drops x/build and x/y/build as well as build. "!keep.log" beats the
// .gitignore because custom files are asked first. "!secret/plan.txt" saves nothing: "secret/"
// drops the folder, which is then never entered.
TEST_F(WalkerTest, TheCustomFileAppliesInEveryFolderAndWins) {
  const auto custom = tree.file("custom.txt", "docs/old\n/build\nProjects/\n!keep.log\nsecret/\n!secret/plan.txt\n");
  tree.dir("w/.git");
  tree.file("w/.gitignore", "*.log\n");
  for (const char* f :
       {"w/docs/old/a", "w/x/docs/old/b", "w/docs/new", "w/build/c", "w/x/build", "w/x/y/build/d", "w/Projects/p",
        "w/x/Projects/q/r", "w/keep.log", "w/drop.log", "w/secret/plan.txt", "w/x/Projects.txt"}) {
    tree.file(f);
  }
  WalkOptions options;
  options.custom_ignore_files = {custom};
  auto walked = sequential(tree / "w", options);
  EXPECT_TRUE(walked.errors.empty());
  EXPECT_THAT(walked.entries,
              UnorderedElementsAreArray({"", "docs", "docs/new", "x", "x/docs", "x/y", "keep.log", "x/Projects.txt"}));

  // Read in the root's parents: from w's own folder 'docs/old' reaches the
  // root's entry old.
  EXPECT_THAT(sequential(tree / "w/docs", options).entries, UnorderedElementsAreArray({"", "new"}));
  // Without the parents no copy lies in w, and seen from docs itself the pattern would need
  // docs/docs/old, so old stays.
  options.parents = false;
  EXPECT_THAT(sequential(tree / "w/docs", options).entries, UnorderedElementsAreArray({"", "new", "old", "old/a"}));
}

// The options are reused from walk to walk, so the filter stays in force throughout. With a limit
// of 2, a/b at depth 2 is yielded and a/b/c at depth 3 is not. No limit is an empty optional, not
// 0, which leaves the root alone.
TEST_F(WalkerTest, DepthHiddenEntriesAndTheFilterPrune) {
  tree.file("w/a/b/c/deep");
  tree.file("w/.hidden/x");
  tree.file("w/node_modules/m/index.js");
  tree.file("w/top");
  WalkOptions options;
  options.filter = [](const WalkEntry& e) { return e.file_name() != "node_modules"; };
  EXPECT_THAT(sequential(tree / "w", options).entries,
              UnorderedElementsAreArray({"", "a", "a/b", "a/b/c", "a/b/c/deep", "top"}));
  options.max_depth = 2;
  EXPECT_THAT(sequential(tree / "w", options).entries, UnorderedElementsAreArray({"", "a", "a/b", "top"}));
  options.max_depth = 0;
  EXPECT_THAT(sequential(tree / "w", options).entries, ElementsAre(""));
  options.max_depth.reset();
  options.skip_hidden = false;
  EXPECT_THAT(sequential(tree / "w", options).entries, IsSupersetOf({".hidden", ".hidden/x"}));
}

TEST_F(WalkerTest, ABadLineIsOneErrorPerFolderAndTheOtherLinesApply) {
  const auto custom = tree.file("custom.txt", "*.tmp\n[bad\n");
  tree.file("w/s1/a.tmp");
  tree.file("w/s2/b.txt");
  WalkOptions options;
  options.custom_ignore_files = {custom};
  // Keeps the folders above w from reading the custom file, so the errors come from w, s1 and s2
  // alone.
  options.parents = false;
  auto walked = sequential(tree / "w", options);
  EXPECT_THAT(walked.entries, UnorderedElementsAreArray({"", "s1", "s2", "s2/b.txt"}));
  std::vector<std::string> folders;
  for (const auto& e : walked.errors) {
    folders.push_back(e.path);
    EXPECT_EQ(e.message, custom.string() + ": line 2: unclosed character class: [bad");
  }
  EXPECT_THAT(folders,
              UnorderedElementsAreArray({(tree / "w").string(), (tree / "w/s1").string(), (tree / "w/s2").string()}));
}

TEST_F(WalkerTest, UnreadableFoldersAreErrorsAndLinksAreNotFollowed) {
  tree.file("w/locked/x");
  tree.file("target/t");
  std::filesystem::create_directory_symlink(tree / "target", tree / "w/link");
  std::filesystem::permissions(tree / "w/locked", std::filesystem::perms::none);
  auto walked = sequential(tree / "w", {});
  // Restored before the ASSERT below, which can leave the test early. The second walk needs it
  // too: "link" sorts before "locked", so an error for locked would come last and take the place
  // of the one errors.back() is checked for.
  std::filesystem::permissions(tree / "w/locked", std::filesystem::perms::owner_all);
  // Root reads the folder whatever its permission bits say, so no error can be expected then.
  if (::geteuid() != 0) {
    ASSERT_EQ(walked.errors.size(), 1u);
    EXPECT_EQ(walked.errors[0].path, (tree / "w/locked").string());
  }
  EXPECT_THAT(walked.entries, IsSupersetOf({"", "link", "locked"}));
  EXPECT_EQ(walked.entries.count("link/t"), 0u);

  WalkOptions follow;
  follow.follow_links = true;
  // Makes a cycle: w/link leads to target, whose back leads to w again.
  std::filesystem::create_directory_symlink(tree / "w", tree / "target/back");
  walked = sequential(tree / "w", follow);
  EXPECT_THAT(walked.entries, IsSupersetOf({"link/t"}));
  // A link back up to the root is an error, not entered again.
  EXPECT_EQ(walked.entries.count("link/back"), 0u);
  ASSERT_FALSE(walked.errors.empty());
  EXPECT_EQ(walked.errors.back().path, (tree / "w/link/back").string());
}

// Odd numbered folders lie in the work tree r and even ones outside it, so "*.g" counts for half
// of them, while the z5 folders go as a whole.
TEST_F(WalkerTest, ParallelAndSequentialWalksYieldTheSameSet) {
  const auto custom = tree.file("custom.txt", "*.skip\nz*/\n");
  tree.dir("w/r/.git");
  tree.file("w/r/.gitignore", "*.g\n");
  tree.file("w/.ignore", "*.i\n");
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      const auto dir = "w/" + std::string(a % 2 ? "r/" : "") + "d" + std::to_string(a) + "/" + (b == 5 ? "z" : "e") +
                       std::to_string(b);
      for (const char* ext : {".txt", ".skip", ".g", ".i"}) tree.file(dir + "/f" + ext);
    }
  }
  WalkOptions options;
  options.custom_ignore_files = {custom};
  options.threads = 4;
  const auto one = sequential(tree / "w", options);
  const auto many = parallel(tree / "w", options);
  EXPECT_EQ(one.entries, many.entries);
  // Guards against two equal but nearly empty sets. The walk should give 83 entries: the root, r,
  // 6 d folders, 30 e folders, 30 .txt files and the 15 .g files outside r.
  EXPECT_GT(one.entries.size(), 50u);

  // A visitor that quits ends the walk early.
  std::size_t seen = 0;
  std::mutex mutex;
  // The count can pass 5, since other workers may deliver an item before they notice the end; they
  // get Quit as well. That is why the check below asks for fewer than all entries, not exactly 5.
  walk_parallel(tree / "w", options, [&] {
    return [&](WalkItem&&) {
      std::lock_guard lock(mutex);
      return ++seen >= 5 ? WalkState::Quit : WalkState::Continue;
    };
  });
  EXPECT_LT(seen, one.entries.size());
}

}  // namespace
}  // namespace platform
