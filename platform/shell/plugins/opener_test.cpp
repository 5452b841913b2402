/*
 * Tests the opener at three levels: the check of a target, the rule for link clicks, and the two
 * commands sent through a fake shell. The first two run tables of inputs against functions that
 * start no program. The last puts a recording program in place of xdg-open and compares the log it
 * writes with the expected arguments. As the opener does not wait for the program it starts, that
 * test polls the log.
 */
#include "platform/shell/plugins/opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/shell/fake_shell.h"
#include "platform/shell/plugins/test_support.h"

namespace platform::shell::plugins {
namespace {

using testing::TempFolder;

TEST(Opener, ChecksWhatItOpens) {
  TempFolder folder;
  // The space makes the file URL case depend on decoding: "notes%20file.txt" must come back as the
  // path with a plain space.
  auto file = folder.path() / "notes file.txt";
  testing::write_text(file, "x");
  struct Case {
    std::string target;
    std::optional<std::string> opened;  // none: refused
  } cases[] = {
      {"https://example.com/a?b=1", "https://example.com/a?b=1"},
      {"HTTP://Example.com", "HTTP://Example.com"},
      {"mailto:ada@example.com", "mailto:ada@example.com"},
      {"tel:+4930123", "tel:+4930123"},
      {file.string(), file.string()},
      {"file://" + folder.path().string() + "/notes%20file.txt", file.string()},
      {"file://localhost" + file.string(), file.string()},
      {"file://" + folder.path().string() + "/missing.txt", std::nullopt},
      {"file:///etc/../nonexistent-vantrel", std::nullopt},
      {"file://otherhost/etc/passwd", std::nullopt},
      {"file:relative", std::nullopt},
      {folder.path().string() + "/missing", std::nullopt},
      {"relative/path", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"JavaScript:alert(1)", std::nullopt},
      {"data:text/html,<b>x</b>", std::nullopt},
      {"-e", std::nullopt},
      {"--help", std::nullopt},
      {"https://", std::nullopt},
      {"mailto:", std::nullopt},
      {"https://example.com/\nx", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto checked = checked_open_target(c.target);
    if (c.opened) {
      // Leaves the test on a refusal, so the dereference below is reached only with a value.
      ASSERT_TRUE(checked) << c.target << ": " << checked.error();
      EXPECT_EQ(*checked, *c.opened);
    } else {
      EXPECT_FALSE(checked) << c.target << " was let through";
    }
  }
}

TEST(Opener, LinkClickRule) {
  const std::string page = "vantrel://localhost/index.html";
  struct Case {
    LinkClick click;
    bool external;
  } cases[] = {
      {{.url = "https://example.com", .page_url = page, .new_window = true}, true},
      {{.url = "mailto:a@b.c", .page_url = page, .new_window = true}, true},
      {{.url = "tel:123", .page_url = page, .control = true}, true},
      {{.url = "http://example.com", .page_url = page, .shift = true}, true},
      {{.url = "https://example.com", .page_url = page}, false},  // plain click, same window
      {{.url = "https://example.com", .page_url = page, .new_window = true, .alt = true}, false},
      {{.url = "https://example.com", .page_url = page, .new_window = true, .super = true}, false},
      {{.url = "https://example.com", .page_url = page, .new_window = true, .button = 2}, false},
      {{.url = "https://example.com/b", .page_url = "https://EXAMPLE.com/a", .new_window = true}, false},
      {{.url = "ftp://example.com", .page_url = page, .new_window = true}, false},
      {{.url = "javascript:x()", .page_url = page, .new_window = true}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opens_in_system_handler(c.click), c.external) << c.click.url;
  }
}

TEST(Opener, PagesOpenThroughTheSystemHandler) {
  TempFolder folder;
  auto log = folder.path() / "log";
  auto program = folder.path() / "fake-open";
  testing::write_recording_program(program, log);
  auto item = folder.path() / "item.txt";
  testing::write_text(item, "x");

  AppBuilder builder;
  // Lets each command past the capability check, so that check cannot be what refuses the calls
  // below.
  builder.capability_check = [](const CallOrigin&, std::string_view) { return true; };
  builder.plugin(std::make_unique<OpenerPlugin>(OpenerOptions{.program = program.string()}));
  WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  builder.windows.push_back(main);
  FakeShell shell(std::move(builder));
  ASSERT_TRUE(shell.start());

  // Polls for at most 500 times 10 ms, about 5 seconds, then returns whatever the log holds, so a
  // failed comparison shows the actual text.
  auto wait_for_log = [&](const std::string& expected) {
    for (int i = 0; i < 500 && testing::read_text(log) != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return testing::read_text(log);
  };
  EXPECT_TRUE(shell.invoke("main", "plugin:opener|open_url", {{"url", "https://example.com"}})->ok);
  // Waiting here also fixes the order of the log: the second program starts only after the first
  // has written its line.
  EXPECT_EQ(wait_for_log("https://example.com\n"), "https://example.com\n");
  EXPECT_TRUE(shell.invoke("main", "plugin:opener|reveal_item_in_dir", {{"path", item.string()}})->ok);
  auto refused = shell.invoke("main", "plugin:opener|open_url", {{"url", "javascript:alert(1)"}});
  EXPECT_FALSE(refused->ok);
  EXPECT_FALSE(shell.invoke("main", "plugin:opener|open_url", {{"url", "-x"}})->ok);

  // The reveal command passes on the folder, not the item. The whole log is compared, so a line
  // from either refused call present by then would spoil the match.
  std::string expected = "https://example.com\n" + folder.path().string() + "\n";
  EXPECT_EQ(wait_for_log(expected), expected);
}

}  // namespace
}  // namespace platform::shell::plugins
