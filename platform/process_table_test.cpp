/*
 * Checks the process table against a made-up proc tree, whose figures can be worked out by hand,
 * and once against the running system's own /proc. A fixture writes the machine's counters and
 * each process's files into a temporary folder, and the table is given that folder as its root. In
 * the CPU test the order matters: files written before the table is made form its baseline, and
 * those written afterwards are what the next refresh compares with it.
 */
#include "platform/process_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

using testing_support::TempTree;

// A /proc of our own: each process's stat gets utime `ticks`.
class FixtureProc {
 public:
  // `busy` goes into the user field, so the total is busy + idle. The cpu0 and MemFree lines are
  // there to be passed over.
  void system(std::uint64_t busy, std::uint64_t idle, std::uint64_t total_kb, std::uint64_t available_kb) {
    tree.file("stat", "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(idle) + " 0 0 0 0 0 0\ncpu0 1 2 3\n");
    tree.file("meminfo", "MemTotal:       " + std::to_string(total_kb) +
                             " kB\nMemFree: 1 kB\nMemAvailable:   " + std::to_string(available_kb) + " kB\n");
  }
  // The start time is fixed at 777, so writing a pid again with more ticks continues the same
  // process instead of looking like a reused pid.
  void process(int pid, const std::string& name, int ppid, std::uint64_t ticks, std::uint64_t pages,
               const std::string& cmdline, const std::string& exe = "") {
    auto folder = std::to_string(pid) + "/";
    tree.file(folder + "stat", std::to_string(pid) + " (" + name + ") S " + std::to_string(ppid) +
                                   " 1 1 0 -1 4194304 100 0 0 0 " + std::to_string(ticks) +
                                   " 0 0 0 20 0 1 0 777 1000 10 18446744073709551615\n");
    tree.file(folder + "statm", "100 " + std::to_string(pages) + " 5 1 0 20 0\n");
    tree.file(folder + "cmdline", cmdline);
    // The target need not exist, since only the link's text is read.
    if (!exe.empty()) std::filesystem::create_symlink(exe, tree / (folder + "exe"));
  }
  TempTree tree;
};

TEST(ProcessTable, ReadsEachProcessOfAFixtureProcInPidOrder) {
  FixtureProc proc;
  proc.system(100, 100, 1000, 250);
  // The length is given because a plain literal would end at its first NUL: 7 + 3 + 10 bytes, each
  // argument with its own NUL.
  proc.process(42, "a (weird) name", 1, 0, 3, std::string("/bin/x\0-v\0two words\0", 20));
  proc.process(7, "init", 0, 0, 1, "");
  // Cut at 15 bytes: the executable's file name holds the whole name.
  proc.process(9, "gnome-terminal-", 7, 0, 2, "", "/usr/libexec/gnome-terminal-server");
  // Cut, but the executable is another program (an interpreter): kept.
  proc.process(11, "very-long-scrip", 7, 0, 2, "", "/usr/bin/python3.11");
  // Not a number, so it must not become a fifth row.
  proc.tree.file("self/stat", "not a process");

  ProcessTable table(proc.tree.root());
  table.refresh();
  const auto& rows = table.processes();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].pid, 7);
  EXPECT_EQ(rows[0].ppid, 0);
  EXPECT_TRUE(rows[0].args.empty());
  EXPECT_EQ(rows[1].name, "gnome-terminal-server");
  EXPECT_EQ(rows[1].exe, "/usr/libexec/gnome-terminal-server");
  EXPECT_EQ(rows[2].name, "very-long-scrip");
  EXPECT_EQ(rows[3].name, "a (weird) name");
  EXPECT_EQ(rows[3].ppid, 1);
  EXPECT_EQ(rows[3].args, (std::vector<std::string>{"/bin/x", "-v", "two words"}));
  EXPECT_EQ(rows[3].exe, "");
  EXPECT_EQ(rows[3].resident_bytes, 3u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(table.memory_total_bytes(), 1000u * 1024);
  // 1000 kB in total less the 250 available.
  EXPECT_EQ(table.memory_used_bytes(), 750u * 1024);
}

TEST(ProcessTable, CpuFiguresCoverTheTimeSinceTheLastRefresh) {
  FixtureProc proc;
  proc.system(100, 100, 1000, 500);
  proc.process(5, "busy", 1, 1000, 1, "");
  ProcessTable table(proc.tree.root());

  // 400 ticks pass on the whole machine: 100 busy, 300 idle.
  proc.system(200, 400, 1000, 500);
  // Counted as the table counts them, so the expected share fits the machine the test runs on:
  // with 4 CPUs it is 50 percent.
  auto cpus = static_cast<double>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  std::filesystem::remove_all(proc.tree / "5");
  proc.process(5, "busy", 1, 1050, 1, "");
  table.refresh();
  EXPECT_FLOAT_EQ(table.system_cpu_percent(), 25.0f);
  ASSERT_EQ(table.processes().size(), 1u);
  // 50 ticks of one CPU's 400 / cpus.
  EXPECT_NEAR(table.processes()[0].cpu_percent, 50.0 / (400.0 / cpus) * 100, 0.01);

  // Nothing moved since: no use.
  table.refresh();
  // No ticks passed, so both divisions are skipped and the figures are 0.
  EXPECT_FLOAT_EQ(table.system_cpu_percent(), 0.0f);
  EXPECT_FLOAT_EQ(table.processes()[0].cpu_percent, 0.0f);
}

TEST(ProcessTable, TheRealProcHoldsThisProcessWithItsParentAndCommandLine) {
  ProcessTable table;
  table.refresh();
  auto self = std::find_if(table.processes().begin(), table.processes().end(),
                           [](const ProcessEntry& p) { return p.pid == ::getpid(); });
  // Checked first, as `self` is dereferenced below.
  ASSERT_NE(self, table.processes().end());
  EXPECT_EQ(self->ppid, ::getppid());
  EXPECT_EQ(self->exe, std::filesystem::read_symlink("/proc/self/exe").string());
  ASSERT_FALSE(self->args.empty());
  EXPECT_GT(self->resident_bytes, 0u);
  EXPECT_GT(table.memory_total_bytes(), table.memory_used_bytes());
}

}  // namespace
}  // namespace platform
