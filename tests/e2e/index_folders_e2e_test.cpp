// The program killed with SIGKILL again and again, as a crash or a power cut
// ends it: each start makes its index folders, each kill leaves them, and the
// next start removes what the dead runs left. After the loop only the live
// run's index folders are on disk.
//
// The loop is short here; by hand it runs as long as one likes:
//   VANTREL_KILL_LOOP_STARTS=100 VANTREL_KILL_LOOP_FILES=20000 xvfb-run -a
//     build/release/tests/e2e/index_folders_e2e_tests
// prints the folders and bytes left after the loop.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "application_settings/application_settings.h"

extern char** environ;

namespace vantrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::size_t from_environment(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

// The program, its output and errors appended to `log`.
pid_t start_program(const std::vector<std::string>& env, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> strings = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& mine : env) replaced |= entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
    if (!replaced) strings.push_back(entry);
  }
  std::vector<char*> envp, argv;
  for (auto& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = VANTREL_APP, flag = "--autostart";
  argv = {program.data(), flag.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

std::size_t count_entries(const fs::path& folder) {
  std::error_code error;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    ++n;
  }
  return n;
}

std::uintmax_t bytes_under(const fs::path& folder) {
  std::error_code error;
  std::uintmax_t total = 0;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored)) total += it->file_size(ignored);
  }
  return total;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class IndexFoldersKillLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
    char dir_template[] = "/tmp/vantrel-kill-loop-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    root_ = dir_template;
    for (const char* dir : {"home/Documents", "data/com.vantrel.macos", "config", "cache", "run", "tmp"}) {
      fs::create_directories(root_ / dir);
    }
    fs::permissions(root_ / "run", fs::perms::owner_all);
    auto settings = application_settings::default_app_settings();
    settings.onboardingComplete = true;
    auto settings_text = application_settings::write_settings_json(settings);
    ASSERT_TRUE(settings_text.ok()) << settings_text.error();
    std::ofstream(root_ / "data" / "com.vantrel.macos" / "settings.json") << *settings_text;
    // A home of text files, a hundred to a folder.
    const std::size_t files = from_environment("VANTREL_KILL_LOOP_FILES", 200);
    for (std::size_t i = 0; i < files; ++i) {
      const fs::path folder = root_ / "home" / "Documents" / ("folder-" + std::to_string(i / 100));
      if (i % 100 == 0) fs::create_directories(folder);
      std::ofstream(folder / ("note-" + std::to_string(i) + ".txt"))
          << "meeting notes " << i << " about the quarterly budget and the garden\n";
    }
    env_ = {"HOME=" + (root_ / "home").string(), "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(), "XDG_CACHE_HOME=" + (root_ / "cache").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "run").string(), "TMPDIR=" + (root_ / "tmp").string(), "NO_AT_BRIDGE=1",
            // No session bus: no key store, so nothing waits on a keyring.
            "DBUS_SESSION_BUS_ADDRESS=disabled:"};
  }

  void TearDown() override {
    if (live_ > 0) {
      ::kill(live_, SIGKILL);
      ::waitpid(live_, nullptr, 0);
    }
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  fs::path indexes() const { return root_ / "run" / "vantrel" / "indexes"; }

  // The run folder of `pid` once it holds both of the start's index folders
  // (the item index and the folder-navigation index).
  std::optional<fs::path> wait_for_index_folders(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    const std::string prefix = std::to_string(pid) + "-";
    while (Clock::now() < deadline) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(indexes(), error)) {
        if (entry.path().filename().string().starts_with(prefix) && count_entries(entry.path()) >= 2) {
          return entry.path();
        }
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return std::nullopt;  // it ended by itself
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  fs::path root_;
  std::vector<std::string> env_;
  pid_t live_ = -1;
};

TEST_F(IndexFoldersKillLoop, OnlyTheLiveRunsIndexFoldersRemain) {
  const std::size_t starts = from_environment("VANTREL_KILL_LOOP_STARTS", 6);
  const fs::path log = root_ / "program.log";
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> extra_ms(0, 1500);
  for (std::size_t start = 1; start < starts; ++start) {
    const pid_t pid = start_program(env_, log);
    ASSERT_GT(pid, 0);
    const auto folder = wait_for_index_folders(pid, 60s);
    // Killed while it indexes, a moment after its index folders exist.
    if (folder) std::this_thread::sleep_for(std::chrono::milliseconds(extra_ms(random)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(folder) << "start " << start << " made no index folders; the log:\n" << read_file(log);
    // The dead runs before it are gone: at most this one's folder is left.
    EXPECT_EQ(count_entries(indexes()), 1u) << "after start " << start;
  }
  live_ = start_program(env_, log);
  ASSERT_GT(live_, 0);
  const auto folder = wait_for_index_folders(live_, 60s);
  ASSERT_TRUE(folder) << "the live start made no index folders; the log:\n" << read_file(log);
  EXPECT_EQ(count_entries(indexes()), 1u) << "only the live run's folder";
  EXPECT_EQ(count_entries(*folder), 2u) << "the live run's two index folders";
  // No index folder went to the shared temporary folder either.
  for (const auto& entry : fs::directory_iterator(root_ / "tmp")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
  }
  std::printf("after %zu starts (%zu killed): %zu run folder, %zu index folders, %ju bytes\n", starts, starts - 1,
              count_entries(indexes()), count_entries(*folder), bytes_under(indexes()));
}

}  // namespace
}  // namespace vantrel::e2e
