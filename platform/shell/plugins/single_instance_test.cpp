/*
 * Tests the hand-over between launches, both with real child processes and with two shells inside
 * one process. The child tests follow a launch through its piped output and exit status, where an
 * empty output means that it handed over. The in-process tests drive the main-thread queue by hand
 * and read what the callback recorded. Each test takes a fresh folder for its socket, so instances
 * from different tests cannot find each other.
 */
#include "platform/shell/plugins/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>

#include "platform/process.h"
#include "platform/shell/fake_shell.h"
#include "platform/shell/plugins/deep_link.h"
#include "platform/shell/plugins/test_support.h"

namespace platform::shell::plugins {
namespace {

using testing::TempFolder;

// Reads lines from a child's piped output until `count` lines or the time
// limit.
std::vector<std::string> read_lines(ChildProcess& child, std::size_t count, std::chrono::seconds limit) {
  std::vector<std::string> lines;
  // Holds the bytes after the last newline, because one read may end in the middle of a line.
  std::string pending;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd p{child.out().get(), POLLIN, 0};
    // Waits in slices of 100 ms so that the deadline is looked at again even when the child stays
    // silent.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[1024];
    ssize_t n = ::read(child.out().get(), buffer, sizeof buffer);
    // End of output returns fewer lines than asked for; callers tell an early end by the size of
    // the result.
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    // One read can bring several lines, and all of them are kept, so the result may hold more than
    // `count`.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  return lines;
}

// Ends the child whatever happened (no stray process keeps ctest's pipes).
struct Reaper {
  // Null means nothing to end. A test clears it once it has waited for the child itself, so that
  // the destructor does not signal or wait for it a second time.
  ChildProcess* child;
  ~Reaper() {
    if (!child) return;
    (void)child->kill(SIGKILL);
    (void)child->wait();
  }
};

// Leaves a socket file nobody listens on, as a killed instance leaves it.
void plant_stale_socket(const std::filesystem::path& path) {
  // Binding creates the file, and closing the descriptor does not remove it. Since listen() is not
  // called, a later connect gets ECONNREFUSED, which hand_over reports as "nobody there".
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  // A fatal assertion leaves just this helper, so callers check HasFatalFailure() before they go
  // on.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(SingleInstance, ASecondProcessHandsOverAndExits) {
  TempFolder runtime;
  // Puts the socket into the temporary folder, away from an instance the user may really be
  // running.
  std::vector<std::pair<std::string, std::string>> env{{"XDG_RUNTIME_DIR", runtime.path().string()}};
  auto first = start_program(Command{.program = PLUGINS_TEST_APP, .args = {}, .env = env},
                             StartOptions{.out = Stdio::Pipe, .err = Stdio::Inherit});
  ASSERT_TRUE(first) << first.error();
  // Declared after `first`, hence destroyed before it, while the pointer is still valid.
  Reaper reaper{&*first};
  // The child's first line is awaited before the test looks for the socket file.
  ASSERT_EQ(read_lines(*first, 1, std::chrono::seconds(10)), std::vector<std::string>{"ready"});

  auto socket = runtime.path() / "com.vantrel.plugins-test.sock";
  struct stat info {};
  ASSERT_EQ(::stat(socket.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto second = run_program(Command{.program = PLUGINS_TEST_APP,
                                    .args = {"vantrel://x?y=1", "--autostart"},
                                    .working_dir = runtime.path(),
                                    .env = env},
                            RunOptions{.time_limit = std::chrono::seconds(10)});
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->timed_out);
  EXPECT_EQ(second->status.code, 0);
  // The hand-over leaves the process from within the plug-in's initialize, before a "ready" line
  // can appear.
  EXPECT_EQ(second->out, "");  // it never started an application of its own

  // The first process calls the callback before it emits the event, which gives the order of the
  // two lines. The deep-link line holds just the URL: "--autostart" is filtered out.
  auto lines = read_lines(*first, 2, std::chrono::seconds(10));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "second-launch [\"vantrel://x?y=1\",\"--autostart\"] " + runtime.path().string(),
                       "deep-link [\"vantrel://x?y=1\"]",
                   }));
  auto status = first->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  reaper.child = nullptr;
  EXPECT_FALSE(std::filesystem::exists(socket));  // the first removes its socket when it ends
}

TEST(SingleInstance, StaleSocketIsReplacedAndLaunchesHandOverInProcess) {
  TempFolder runtime;
  auto path = runtime.path() / "app.sock";
  plant_stale_socket(path);
  if (HasFatalFailure()) return;
  // Declared before the shell, because the callback writes to it by reference for as long as the
  // plug-in lives.
  std::vector<std::pair<std::vector<std::string>, std::string>> received;
  AppBuilder first_builder;
  first_builder.plugin(std::make_unique<SingleInstancePlugin>(SingleInstanceOptions{
      .on_second_instance = [&](AppHandle&, std::vector<std::string> args,
                                std::string cwd) { received.emplace_back(std::move(args), std::move(cwd)); },
      .args = std::vector<std::string>{},
      .socket_path = path}));
  FakeShell first(std::move(first_builder));
  // Both connection attempts, before and under the lock, are refused here, so the plug-in unlinks
  // the planted file and binds its own.
  ASSERT_TRUE(first.start());

  int handed_over = 0;
  AppBuilder second_builder;
  // Without on_handed_over the default would call _exit(0) and end the test program itself. As the
  // callback returns, initialize gives an error and start() fails.
  second_builder.plugin(std::make_unique<SingleInstancePlugin>(SingleInstanceOptions{
      .args = std::vector<std::string>{"a", "b c"}, .socket_path = path, .on_handed_over = [&] { ++handed_over; }}));
  FakeShell second(std::move(second_builder));
  // This blocks the thread that also serves as the first shell's main thread. It still gets its
  // acknowledgement, because the server thread sends that without waiting for the main thread.
  EXPECT_FALSE(second.start());
  EXPECT_EQ(handed_over, 1);

  // The acknowledgement goes out before the callback is posted, so the task may not be queued yet.
  // The loop allows about 2.5 s (500 rounds of 5 ms) and stops at the first delivery.
  for (int i = 0; i < 500 && received.empty(); ++i) {
    first.run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(received[0].second, std::filesystem::current_path().string());
}

TEST(SingleInstance, LaunchesRacingOnAStaleSocketMakeExactlyOneInstance) {
  constexpr int kLaunches = 8;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder runtime;
    plant_stale_socket(runtime.path() / "com.vantrel.plugins-test.sock");
    if (HasFatalFailure()) return;
    std::vector<std::pair<std::string, std::string>> env{{"XDG_RUNTIME_DIR", runtime.path().string()}};
    // The instance leaves once it has heard of every other launch.
    const std::string others = std::to_string(kLaunches - 1);
    std::vector<ChildProcess> launches;
    launches.reserve(kLaunches);
    // They start out null because the prototype copied into the vector is destroyed on this line
    // and must find no child to kill.
    std::vector<Reaper> reapers(kLaunches, Reaper{nullptr});
    for (int i = 0; i < kLaunches; ++i) {
      auto child = start_program(Command{.program = PLUGINS_TEST_APP, .args = {"--count", others}, .env = env},
                                 StartOptions{.out = Stdio::Pipe, .err = Stdio::Inherit});
      ASSERT_TRUE(child) << child.error();
      launches.push_back(std::move(*child));
    }
    // The addresses are taken once the vector has its final size; moving its elements later would
    // leave these pointers dangling.
    for (int i = 0; i < kLaunches; ++i) reapers[i].child = &launches[i];

    int instances = 0;
    for (auto& launch : launches) {
      // Asks for 9 lines although 8 are expected, so that reading goes on to the end of the output
      // and a surplus line would be noticed.
      auto lines = read_lines(launch, kLaunches + 1, std::chrono::seconds(20));
      auto status = launch.wait();
      ASSERT_TRUE(status);
      EXPECT_EQ(status->code, 0) << status->describe();
      if (lines.empty()) continue;  // handed over
      ++instances;
      // With 8 launches the instance prints "ready" and one line for each of the 7 others: 1 + 7 =
      // 8.
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLaunches));
      EXPECT_EQ(lines[0], "ready");
      for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with("second-launch ")) << lines[i];
    }
    for (auto& reaper : reapers) reaper.child = nullptr;
    EXPECT_EQ(instances, 1);
  }
}

TEST(SingleInstance, MalformedMessagesAreDropped) {
  TempFolder runtime;
  auto path = runtime.path() / "app.sock";
  int calls = 0;
  AppBuilder builder;
  builder.plugin(std::make_unique<SingleInstancePlugin>(
      SingleInstanceOptions{.on_second_instance = [&](AppHandle&, std::vector<std::string>, std::string) { ++calls; },
                            .args = std::vector<std::string>{},
                            .socket_path = path}));
  FakeShell shell(std::move(builder));
  ASSERT_TRUE(shell.start());
  // Each text fails at a later check in serve_one: parsing, being an object, every argument being
  // a string, and "cwd" being a string (a missing key reads as null).
  for (std::string text : {"not json", "[1,2]", R"({"args":[1],"cwd":"/"})", R"({"args":["a"]})"}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::shutdown(fd, SHUT_WR);
    char ack = 0;
    // A well-formed message would yield the byte "1" here. The read also waits until the server
    // has closed the connection, so anything it posted is queued before run_pending() below.
    EXPECT_EQ(::read(fd, &ack, 1), 0) << text;  // closed without an acknowledgement
    ::close(fd);
  }
  shell.run_pending();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace platform::shell::plugins
