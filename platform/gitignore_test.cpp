/*
 * Checks the glob matcher and the ignore rules, first against tables of fixed cases, then against
 * git itself. The tables cover wildcards, line syntax, negation below an ignored folder, and the
 * report of bad lines. The last test writes generated patterns to a .gitignore in a temporary
 * repository, lets git judge a fixed set of paths, and expects matched_path_or_any_parents to
 * agree on each. It is skipped when git cannot be run.
 */
#include "platform/gitignore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

using testing_support::TempTree;

TEST(GlobTest, WildcardsKeepToOneFolderExceptDoubleStars) {
  struct Case {
    const char* glob;
    const char* text;
    bool matches;
  } cases[] = {
      {"*.png", "a.png", true},    {"*.png", "d/a.png", false},  // "*" never crosses "/"
      {"a?c", "abc", true},        {"a?c", "a/c", false},        {"[a-c]x", "bx", true},
      {"[!a-c]x", "bx", false},    {"[^a-c]x", "dx", true},      {"[]]", "]", true},
      {"[a-]", "-", true},         {"[[:digit:]]z", "7z", true}, {"[[:digit:]]z", "az", false},
      {"a[/]b", "a/b", false},  // a class never matches "/"
      {"\\*", "*", true},          {"\\*", "a", false},          {"**/foo", "foo", true},
      {"**/foo", "x/y/foo", true}, {"foo/**", "foo/x/y", true},  {"foo/**", "foo", false},
      {"a/**/b", "a/b", true},     {"a/**/b", "a/x/y/b", true},  {"a/**/b", "a/xb", false},
      {"a**b", "axxb", true},                             // not between slashes: one star
      {"a**b", "a/b", false},      {"[abc", "a", false},  // invalid: matches nothing
      {"ab\\", "ab", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_matches(c.glob, c.text), c.matches) << c.glob << " ~ " << c.text;
}

TEST(GitignoreTest, LinesFollowGitsRules) {
  // The byte-order mark stands right before a "#": if it were not skipped, the first line would be
  // read as a pattern instead of a comment.
  const auto rules = Gitignore::parse(
      "\xEF\xBB\xBF# a comment\r\n"
      "\n"
      "*.log\n"
      "!keep.log\n"
      "build/\n"
      "/top\n"
      "docs/old\n"
      "trail  \n"
      "space\\ \n"
      "\\#hash\n"
      "\\!bang\n");
  EXPECT_TRUE(rules.errors().empty());
  struct Case {
    const char* path;
    bool is_dir;
    IgnoreMatch expected;
  } cases[] = {
      {"a.log", false, IgnoreMatch::Ignore},         {"x/y/a.log", false, IgnoreMatch::Ignore},
      {"x/keep.log", false, IgnoreMatch::Whitelist}, {"build", true, IgnoreMatch::Ignore},
      {"build", false, IgnoreMatch::None},  // folders only
      {"x/build", true, IgnoreMatch::Ignore},        {"top", false, IgnoreMatch::Ignore},
      {"x/top", false, IgnoreMatch::None},  // anchored
      {"docs/old", true, IgnoreMatch::Ignore},       {"x/docs/old", true, IgnoreMatch::None},
      {"trail", false, IgnoreMatch::Ignore},         {"space ", false, IgnoreMatch::Ignore},
      {"#hash", false, IgnoreMatch::Ignore},         {"!bang", false, IgnoreMatch::Ignore},
      {"# a comment", false, IgnoreMatch::None},     {"Build", true, IgnoreMatch::None},  // case-sensitive
  };
  for (const auto& c : cases) EXPECT_EQ(rules.matched(c.path, c.is_dir), c.expected) << c.path;
}

TEST(GitignoreTest, ANegationCannotReachIntoAnIgnoredFolder) {
  const auto rules = Gitignore::parse("secret/\n!secret/plan.txt\n");
  // matched looks at the path alone, where the second line is the last to match. The call below
  // asks about the folder "secret" first, and "secret/" ignores it.
  EXPECT_EQ(rules.matched("secret/plan.txt", false), IgnoreMatch::Whitelist);
  EXPECT_EQ(rules.matched_path_or_any_parents("secret/plan.txt", false), IgnoreMatch::Ignore);
}

TEST(GitignoreTest, BadLinesAreReportedAndTheOthersApply) {
  const auto rules = Gitignore::parse("*.tmp\n[oops\nok\\\n*.bak\n");
  // An assertion that ends the test, because the next lines index into the errors.
  ASSERT_EQ(rules.errors().size(), 2u);
  EXPECT_EQ(rules.errors()[0].line, 2u);
  EXPECT_EQ(rules.errors()[1].line, 3u);
  EXPECT_EQ(rules.error_message("/f"),
            "/f: line 2: unclosed character class: [oops; /f: line 3: trailing backslash: ok\\");
  EXPECT_EQ(rules.matched("a.tmp", false), IgnoreMatch::Ignore);
  EXPECT_EQ(rules.matched("a.bak", false), IgnoreMatch::Ignore);
}

// git itself as the oracle: random patterns over a fixed tree, each path's
// verdict compared with `git check-ignore --no-index`. Its 60 runs of git
// make it one of the slower tests (a few seconds); the fixed seed keeps the
// same 360 patterns every run.
TEST(GitignoreTest, AgreesWithGitOnGeneratedPatterns) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  TempTree tree;
  const auto repo = tree.root();
  // Home, XDG and system configuration are redirected so that the user's own git settings, such as
  // a global excludes file, cannot change git's verdicts.
  testing_support::ScopedEnv home("HOME", repo.c_str());
  testing_support::ScopedEnv xdg("XDG_CONFIG_HOME", (repo / ".config").c_str());
  testing_support::ScopedEnv nosystem("GIT_CONFIG_NOSYSTEM", "1");
  ASSERT_EQ(std::system(("git init -q '" + repo.string() + "'").c_str()), 0);

  const std::vector<std::string> dirs = {"a", "b", "c"};
  const std::vector<std::string> files = {"a1", "b.x", "cb"};
  std::vector<std::pair<std::string, bool>> paths;  // relative, is_dir
  // The empty name is the root, which gets files but is not a path to judge. With 3 folders and 9
  // subfolders that makes 13 places, so 12 folders and 39 files are compared.
  std::vector<std::string> folders = {""};
  for (const auto& d1 : dirs) {
    folders.push_back(d1);
    for (const auto& d2 : dirs) folders.push_back(d1 + "/" + d2);
  }
  for (const auto& folder : folders) {
    if (!folder.empty()) paths.push_back({folder, true});
    for (const auto& f : files) {
      const auto rel = folder.empty() ? f : folder + "/" + f;
      tree.file(rel);
      paths.push_back({rel, false});
    }
  }

  const std::vector<std::string> pieces = {"a",     "b",  "c",   "*",   "?",  "a*",     "*1", "[ab]",
                                           "[!a]*", "**", "b.x", "*.x", "c?", "[a-b]1", "*b"};
  std::mt19937 random(48);
  // The distribution includes both ends, hence n - 1; `n` must be at least 1, as 0 would wrap
  // around.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (int round = 0; round < 60; ++round) {
    std::string text;
    for (int line = 0; line < 6; ++line) {
      std::string pattern;
      if (pick(4) == 0) pattern += "!";
      if (pick(4) == 0) pattern += "/";
      const std::size_t parts = 1 + pick(3);
      for (std::size_t i = 0; i < parts; ++i) pattern += (i ? "/" : "") + pieces[pick(pieces.size())];
      if (pick(4) == 0) pattern += "/";
      text += pattern + "\n";
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before git
    // reads it.
    std::ofstream(repo / ".gitignore") << text;
    std::string list;
    // Folders are listed without a trailing "/": git has to learn from the tree which paths are
    // folders, while our side gets is_dir.
    for (const auto& [rel, is_dir] : paths) list += rel + "\n";
    std::ofstream(repo / "paths.txt") << list;
    const auto out = repo / "ignored.txt";
    // The exit status is not used: check-ignore also returns 1 when none of the paths is ignored.
    // Without the verbose option it prints just the ignored paths, as they were given.
    std::system(("cd '" + repo.string() + "' && git check-ignore --no-index --stdin < paths.txt > '" + out.string() +
                 "' 2>/dev/null")
                    .c_str());
    std::set<std::string> ignored_by_git;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) ignored_by_git.insert(line);

    const auto rules = Gitignore::parse(text);
    for (const auto& [rel, is_dir] : paths) {
      // Whitelist and None both count as not ignored, since git's list does not tell them apart.
      const bool ours = rules.matched_path_or_any_parents(rel, is_dir) == IgnoreMatch::Ignore;
      EXPECT_EQ(ours, ignored_by_git.count(rel) == 1) << "patterns:\n" << text << "path: " << rel;
    }
  }
}

}  // namespace
}  // namespace platform
