#include "platform/index_folders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/temp_tree_test_support.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
  return names;
}

// A child that makes its run folder under `root` and two index folders in
// it, as a start does, says so on a pipe and waits to be killed. Returns its
// pid once it has said so.
pid_t start_index_maker(const fs::path& root) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    auto folder = claim_index_folder(root);
    if (!folder) ::_exit(1);
    for (int i = 0; i < 2; ++i) {
      std::string name = (*folder / ".tmpXXXXXX").string();
      if (::mkdtemp(name.data()) == nullptr) ::_exit(1);
    }
    if (::write(ready[1], "r", 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool said = pid > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  return said ? pid : -1;
}

void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(IndexFolders, OwnerNameIsThePidAndItsStartTime) {
  const auto own = index_folder_owner_name(::getpid());
  ASSERT_TRUE(own);
  EXPECT_EQ(own->substr(0, own->find('-')), std::to_string(::getpid()));
  EXPECT_TRUE(index_folder_owner_runs(*own));

  // A finished child, reaped and not yet: gone either way. The child waits
  // until its name is read (a zombie has no name): it ends when the pipe
  // closes.
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(hold[1]);
    char byte;
    while (::read(hold[0], &byte, 1) < 0) {
    }
    ::_exit(0);
  }
  ::close(hold[0]);
  const auto child_name = index_folder_owner_name(child);
  ::close(hold[1]);
  ASSERT_TRUE(child_name);
  while (index_folder_owner_name(child)) ::usleep(1000);  // a zombie until reaped
  EXPECT_FALSE(index_folder_owner_runs(*child_name));
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(index_folder_owner_runs(*child_name));
}

// The sweep judges only names of the run-folder form, and keeps the ones
// whose owner runs, under the same start time.
TEST(IndexFolders, SweepRemovesTheFoldersOfOwnersThatAreGone) {
  testing_support::TempTree tree;
  const std::string own = *index_folder_owner_name(::getpid());
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  const std::string finished = *index_folder_owner_name(child);
  ::waitpid(child, nullptr, 0);
  struct Case {
    std::string name;
    bool kept;
  } cases[] = {
      {own, true},
      {finished, false},
      {std::to_string(::getpid()) + "-1", false},  // our pid, an earlier process's start
      {"999999999-5", false},                      // no such process
      {"vantrel_icons", true},
      {"123", true},
      {"abc-1", true},
      {"12-x", true},
      {".tmpAbC123", true},
  };
  for (const auto& c : cases) tree.file(c.name + "/.tmpAAAAAA/meta.json", "{}");
  EXPECT_EQ(remove_orphaned_index_folders(tree.root()), 3u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(tree / c.name), c.kept) << c.name;
}

TEST(IndexFolders, ClaimMakesPrivateFolders) {
  testing_support::TempTree tree;
  auto folder = claim_index_folder(tree / "indexes");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, tree / "indexes" / *index_folder_owner_name(::getpid()));
  for (const fs::path& path : {tree / "indexes", *folder}) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << path;
  }
  // A root others may enter is not ours: refused.
  fs::permissions(tree / "indexes", fs::perms::owner_all | fs::perms::others_exec);
  EXPECT_FALSE(claim_index_folder(tree / "indexes"));
}

// Runs killed with SIGKILL leave their folders; the next start removes
// them, so the total stays at what the live runs hold.
TEST(IndexFolders, KilledRunsLeaveNothingPastTheNextStart) {
  testing_support::TempTree tree;
  const fs::path root = tree / "indexes";
  for (int run = 0; run < 20; ++run) {
    const pid_t pid = start_index_maker(root);
    ASSERT_GT(pid, 0) << "run " << run;
    kill_and_reap(pid);
    // At most the killed run's own folder is left: the run itself removed
    // the one before it.
    EXPECT_EQ(names_in(root).size(), 1u) << "run " << run;
  }
  const pid_t live = start_index_maker(root);
  ASSERT_GT(live, 0);
  auto own = claim_index_folder(root);
  ASSERT_TRUE(own) << own.error();
  const std::string live_name = *index_folder_owner_name(live);
  EXPECT_EQ(names_in(root), (std::set<std::string>{live_name, own->filename().string()}));
  EXPECT_EQ(names_in(root / live_name).size(), 2u);

  kill_and_reap(live);
  EXPECT_EQ(remove_orphaned_index_folders(root), 1u);
  EXPECT_EQ(names_in(root), std::set<std::string>{own->filename().string()});
}

}  // namespace
}  // namespace platform
