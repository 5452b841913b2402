/*
 * Checks write_all over real pipes: a large buffer that needs a concurrent reader, and failures
 * whose errno must reach the caller.
 */
#include "platform/write_all.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace platform {
namespace {

TEST(WriteAll, MoreThanAPipeHoldsArrivesWhole) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd read_end(ends[0]), write_end(ends[1]);
  const std::string bytes(1 << 20, 'x');  // far beyond one pipe buffer: many short writes
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(read_end.get(), buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
  });
  EXPECT_TRUE(write_all(write_end.get(), bytes));
  // The reader stops only at end of file, which comes once the write end is closed; joining before
  // this would wait forever.
  write_end.reset();
  reader.join();
  EXPECT_EQ(received, bytes);
}

TEST(WriteAll, FailureLeavesErrno) {
  EXPECT_TRUE(write_all(-1, ""));  // nothing to write: no call
  errno = 0;
  EXPECT_FALSE(write_all(-1, "x"));
  EXPECT_EQ(errno, EBADF);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd write_end(ends[1]);
  ::close(ends[0]);
  struct sigaction ignore {
  }, saved{};
  // By default SIGPIPE would end the test process; ignored, it lets write fail with EPIPE instead.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  errno = 0;
  EXPECT_FALSE(write_all(write_end.get(), "x"));
  EXPECT_EQ(errno, EPIPE);
  ::sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace
}  // namespace platform
