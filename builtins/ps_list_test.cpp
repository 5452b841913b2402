/*
 * Checks the process list against the machine's real /proc, the shape of one item built by hand,
 * and the reply to a caller that cannot get the mutex. The test process looks for itself in the
 * list, because its own name, pid, parent and executable can be read independently. The tests use
 * their own SystemInfo instead of the program's, so no lock or table carries over from one to
 * another.
 */
#include "builtins/ps_list.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace builtins {
namespace {

// The kernel's short name of this process, cut to 15 bytes, which can differ from the executable's
// file name. getline drops the newline that ends the file.
std::string own_name() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(PsList, TheRealProcessTableSortedByMemoryWithThisProcessAndItsApplicationIcon) {
  SystemInfo info;
  const auto name = own_name();
  // Four records cover the branches of icon_map: a name that a later record overrides, a record
  // without an icon, an empty name array for which first_text gives null, and the record that must
  // win.
  auto applications = [&]() -> sorvane::Result<std::vector<nlohmann::json>> {
    return std::vector<nlohmann::json>{
        {{"name", {name}}, {"icon", {"old-icon"}}},
        {{"name", {"no icon"}}},
        {{"name", nlohmann::json::array()}, {"icon", {"x"}}},
        {{"name", {name}}, {"icon", {"data:image/webp;base64,AAAA"}}},  // the later record wins
    };
  };
  auto reply = get_ps_list(info, applications);
  ASSERT_TRUE(reply["processes"].is_array());
  ASSERT_FALSE(reply.contains("error"));
  // A figure that is not finite would arrive as null, so this also requires a finite figure from
  // the very first refresh.
  EXPECT_TRUE(reply["system_cpu"].is_number());
  double mem = std::stod(reply["system_mem"].get<std::string>());
  EXPECT_GT(mem, 0.0);
  EXPECT_LE(mem, 100.0);

  const auto& rows = reply["processes"];
  // Points into `reply`, which therefore has to stay unchanged until the last check on it.
  const nlohmann::json* self = nullptr;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& item = rows[i]["item"];
    EXPECT_EQ(rows[i]["refIndex"], item["pid"]);
    if (i > 0) {
      auto before = rows[i - 1]["item"]["mem"].get<std::uint64_t>(), now = item["mem"].get<std::uint64_t>();
      EXPECT_GE(before, now);
      // Equal memory keeps the table's (pid) order.
      if (before == now) {
        EXPECT_LT(rows[i - 1]["item"]["pid"].get<int>(), item["pid"].get<int>());
      }
    }
    if (item["pid"] == ::getpid()) self = &item;
  }
  // Must be an ASSERT: it leaves the test, where an EXPECT would go on to dereference null.
  ASSERT_NE(self, nullptr);
  EXPECT_EQ((*self)["name"], name);
  EXPECT_EQ((*self)["ppid"], ::getppid());
  EXPECT_EQ((*self)["path"], std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_NE(
      (*self)["type"].get<std::string>().find(std::filesystem::read_symlink("/proc/self/exe").filename().string()),
      std::string::npos);
  EXPECT_EQ((*self)["icon"], "data:image/webp;base64,AAAA");
  EXPECT_EQ((*self)["hasAppIcon"], true);
  EXPECT_EQ((*self)["killable"], true);
  EXPECT_EQ((*self)["killableType"], "process");
  EXPECT_EQ((*self)["kind"], "binary");
  EXPECT_GT((*self)["mem"].get<std::uint64_t>(), 0u);
  // Counts from the point to the end: "3.0" leaves ".0", two characters, so exactly one decimal
  // was printed.
  auto cpu = (*self)["cpu"].get<std::string>();
  EXPECT_EQ(cpu.substr(cpu.find('.')).size(), 2u) << cpu;

  // An index that cannot be asked: no icons, the list still comes.
  auto failing = []() -> sorvane::Result<std::vector<nlohmann::json>> { return sorvane::err("no index"); };
  // The same `info` is used again, so this call refreshes the kept table. The icon found above
  // must be gone, which shows that the icon map is rebuilt on each call.
  auto again = get_ps_list(info, failing);
  for (const auto& row : again["processes"]) {
    EXPECT_EQ(row["item"]["icon"], "");
    EXPECT_EQ(row["item"]["hasAppIcon"], false);
  }
}

// The bytes 0xff and 0xfe never occur in UTF-8. The name is given up as a whole, while the path
// keeps "/bin/" and has its bad byte replaced by U+FFFD, written below as ef bf bd. 3.04 is shown
// as "3.0".
TEST(PsList, AProcessItemKeepsItsFieldsAndMarksOddBytes) {
  platform::ProcessEntry process{.pid = 12,
                                 .ppid = 0,
                                 .name = "bad\xff",
                                 .exe = "/bin/\xfe",
                                 .args = {},
                                 .resident_bytes = 7,
                                 .cpu_percent = 3.04f};
  auto item = process_item(process, "");
  EXPECT_EQ(item, (nlohmann::json{{"name", "unknown process"},
                                  {"pid", 12},
                                  {"ppid", 0},
                                  {"hasAppIcon", false},
                                  {"cpu", "3.0"},
                                  {"mem", 7},
                                  {"killable", true},
                                  {"killableType", "process"},
                                  {"path", "/bin/\xef\xbf\xbd"},
                                  {"icon", ""},
                                  {"type", ""},
                                  {"kind", "binary"}}));
  process.args = {"a", "b c"};
  EXPECT_EQ(process_item(process, "")["type"], "a b c");
}

TEST(PsList, ACallerKeptWaitingPastTheLimitGetsTheBusyReply) {
  SystemInfo info;
  // Locked before the thread starts, so the caller is certain to find the mutex taken.
  std::unique_lock held(info.mutex);
  auto none = []() -> sorvane::Result<std::vector<nlohmann::json>> { return std::vector<nlohmann::json>{}; };
  nlohmann::json reply;
  // A second thread is needed because trying a timed_mutex that the same thread already owns is
  // undefined behaviour. The join comes before `reply` is read, so the two threads never touch it
  // at once.
  std::thread caller([&] { reply = get_ps_list(info, none, std::chrono::milliseconds(50)); });
  caller.join();
  EXPECT_EQ(reply, (nlohmann::json{{"processes", nlohmann::json::array()},
                                   {"system_cpu", 0.0},
                                   {"system_mem", "0.0"},
                                   {"error", "System info temporarily unavailable"}}));
}

}  // namespace
}  // namespace builtins
