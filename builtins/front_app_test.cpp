/*
 * Checks how notices are parsed and how they reach the two cells, without a desktop. Each stream
 * is a pipe that read_frontmost_notices drains on the test's thread, so the cells can be checked
 * as soon as it returns. Browsers stands in for the real lookups and records which names were
 * asked for a tab.
 */
#include "builtins/front_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

namespace builtins {
namespace {

// The notices as a pipe the reader drains to its end.
int pipe_with(const std::string& text) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  // The text is small: it fits the pipe's buffer.
  (void)!::write(fds[1], text.data(), text.size());
  ::close(fds[1]);
  // The caller owns this end, and the reader closes it. The writing end is already closed, so the
  // reader meets the end of the stream instead of waiting for more.
  return fds[0];
}

// Only "Firefox" counts as a browser here. The lookups point back to this object, so it must
// outlive the reader that uses them.
struct Browsers {
  std::vector<std::string> asked;
  std::optional<std::string> url = "https://example.org/a";
  BrowserLookups lookups() {
    return {[](const std::string& name) { return name == "Firefox"; },
            [this](const std::string& name) {
              asked.push_back(name);
              return url;
            }};
  }
};

TEST(FrontmostNotices, TheKeyInAnyCaseNamesTheApplicationAndOtherLinesChangeNothing) {
  struct Case {
    std::string line;
    std::optional<std::string> name;
  } cases[] = {
      {R"(  "LSNotification"="becameFrontmost" affectedASN="Text Editor" x="y")", "Text Editor"},
      {R"(AFFECTEDASN="Terminal")", "Terminal"},
      {R"(affectedAsn="" affectedASN="Later")", "Later"},
      {R"(affectedASN=Terminal)", std::nullopt},
      {R"(affectedASN="unterminated)", std::nullopt},
      {R"(something else entirely)", std::nullopt},
  };
  // In the third row the first key has an empty value, so the search moves on and finds "Later".
  // The fourth row fails because the opening quote is part of the key.
  for (const auto& c : cases) EXPECT_EQ(notice_app_name(c.line), c.name) << c.line;
}

TEST(FrontmostNotices, EachLineSetsTheApplicationAndABrowserCreatesTheAddress) {
  runtime::TextCell app, url;
  Browsers browsers;
  std::ostringstream out;
  EXPECT_EQ(app.try_get(), "unknown");

  // A non-browser: the address stays uncreated.
  read_frontmost_notices(pipe_with("affectedASN=\"Text Editor\"\n"), browsers.lookups(), {&app, &url}, out);
  EXPECT_EQ(app.try_get(), "Text Editor");
  EXPECT_FALSE(url.created());
  EXPECT_TRUE(browsers.asked.empty());

  // A browser creates it with its tab's address, or "unknown" without one;
  // a last line without its line break still counts.
  read_frontmost_notices(pipe_with("affectedASN=\"Firefox\"\n"), browsers.lookups(), {&app, &url}, out);
  EXPECT_TRUE(url.created());
  EXPECT_EQ(url.try_get(), "https://example.org/a");
  // With no address to give, the refresh writes "unknown" over the earlier page, so the cell does
  // not keep the address of a tab that can no longer be read.
  browsers.url.reset();
  read_frontmost_notices(pipe_with("x\nAFFECTEDASN=\"Firefox\""), browsers.lookups(), {&app, &url}, out);
  EXPECT_EQ(url.try_get(), "unknown");
  EXPECT_EQ(app.try_get(), "Firefox");
  EXPECT_EQ(out.str(), "");
}

TEST(FrontmostNotices, AHeldCellIsSkippedAndTheOtherStillWritten) {
  struct Case {
    bool hold_app;  // else the address cell is held
    std::string app, url;
    std::vector<std::string> asked;  // the browser is asked only for a free cell
  } cases[] = {
      {false, "Firefox", "unknown", {}},  // created, but not written
      {true, "unknown", "https://example.org/a", {"Firefox"}},
  };
  for (const auto& c : cases) {
    runtime::TextCell app, url;
    Browsers browsers;
    std::ostringstream out;
    {
      // The lock covers the reader's run only. It must be free again before the checks, because
      // try_get gives none for a held cell.
      std::lock_guard held((c.hold_app ? app : url).mutex_for_tests());
      read_frontmost_notices(pipe_with("affectedASN=\"Firefox\"\n"), browsers.lookups(), {&app, &url}, out);
    }
    EXPECT_EQ(app.try_get(), c.app) << c.hold_app;
    EXPECT_EQ(url.try_get(), c.url) << c.hold_app;
    EXPECT_EQ(browsers.asked, c.asked) << c.hold_app;
    // True in both rows: creation does not depend on the lock, so even a skipped write leaves the
    // cell created.
    EXPECT_TRUE(url.created());
  }
}

TEST(FrontmostNotices, InvalidTextIsReportedWithoutStopping) {
  runtime::TextCell app, url;
  Browsers browsers;
  std::ostringstream out;
  // The check is made line by line, so the bad byte costs the whole first line, "Bad" included,
  // and the second is read as usual.
  read_frontmost_notices(pipe_with("affectedASN=\"Bad\xff\"\naffectedASN=\"After\"\n"), browsers.lookups(),
                         {&app, &url}, out);
  EXPECT_EQ(out.str(), "CURRENT_APP_ERR_A: stream did not contain valid UTF-8\n");
  EXPECT_EQ(app.try_get(), "After");
}

TEST(FrontmostNotices, TheEndOfTheStreamClosesTheDescriptorAndLongLinesSpanReads) {
  runtime::TextCell app, url;
  Browsers browsers;
  std::ostringstream out;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The name alone is 24576 bytes, and key, closing quote and line break bring the line to 24591.
  // At 8192 bytes a read, that takes at least four reads to join.
  std::string name(3 * kNoticeBufferSize, 'n');
  // Written from a second thread, so that a pipe too small for the whole line is emptied by the
  // reader while the write goes on.
  std::thread writer([&] {
    std::string text = "affectedASN=\"" + name + "\"\n";
    (void)!::write(fds[1], text.data(), text.size());
    ::close(fds[1]);
  });
  read_frontmost_notices(fds[0], browsers.lookups(), {&app, &url}, out);
  writer.join();
  EXPECT_EQ(app.try_get(), name);
  // Nothing opens a descriptor between the reader's return and this check, so the number cannot
  // have been given out again.
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace builtins
