/*
 * Drives the watcher on a recording pasteboard, with a scripted wait and a clock that the fixture
 * supplies, so no test sleeps through real intervals. Watch wires its own members into a
 * WatcherContext and collects what the watcher captures, hands over and prints. Some tests run the
 * whole loop through Watch::run, others call the handler or instant_send_selection directly. The
 * last test holds locks on a second thread to make the filter fail.
 */
#include "clipboard/watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <thread>
#include <sstream>

#include "clipboard/clipboard.h"
#include "clipboard/history_test_support.h"
#include "sorvane-common/base64.h"

namespace clipboard {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Clock = std::chrono::steady_clock;

// A watcher on the recording pasteboard. Each wait of the loop runs the next
// scripted step (what happens during that interval); the loop stops when the
// script is done. Captures and hand-overs are recorded.
struct Watch {
  testing::TempHistory history;
  platform::RecordingPasteboard pasteboard;
  runtime::TextCell current_app;
  std::ostringstream out, err;
  std::vector<std::string> captured;
  std::vector<nlohmann::json> handed_over;
  // Time stands still unless a test changes this, so ages such as 500 and 501 ms are exact.
  Clock::time_point now{};
  ClipboardState state;
  // Holds pointers to the members above and functions that capture `this`, so a Watch has to stay
  // where it was built.
  WatcherContext context;

  Watch() {
    current_app.set("Editor");
    context.pasteboard = &pasteboard;
    context.settings = &history.settings;
    context.current_app = &current_app;
    // Keeps the tests with a held lock short, since the filter waits this long before it gives up.
    context.filter_wait = std::chrono::milliseconds(1);
    context.now = [this] { return now; };
    // Reads the pasteboard when the capture runs, so the recorded text is what was there at
    // handling time; "?" marks a capture without text.
    context.capture = [this] { captured.push_back(pasteboard.read_text().value_or("?")); };
    context.hand_over = [this](nlohmann::json selection) { handed_over.push_back(std::move(selection)); };
    context.out = &out;
    context.err = &err;
    context.state = &state;
  }

  void run(std::vector<std::function<void()>> intervals) {
    std::deque<std::function<void()>> steps(intervals.begin(), intervals.end());
    // A step runs before the loop reads the change count, so its changes are handled in the same
    // round. The stop comes one wait after the last step, which lets that step's change be handled
    // too.
    context.wait_for_stop = [&](std::chrono::milliseconds interval) {
      EXPECT_EQ(interval, std::chrono::milliseconds(500));
      if (steps.empty()) return true;
      steps.front()();
      steps.pop_front();
      return false;
    };
    clipboard_watcher_loop(context);
  }
  std::function<void()> user_copies(std::string text) {
    // `text` is captured by value because the step runs after this call has returned.
    return [this, text] { pasteboard.others_copy({text, {}, {}, {}, {}}); };
  }
  // Instant send armed `ago` before the change is seen.
  void arm(std::chrono::milliseconds ago) {
    // The time is recorded before the flag is set, so a watcher that sees the flag also finds the
    // time.
    state.instant_send_armed_at.record(now - ago);
    state.instant_send_armed.store(true);
  }
};

TEST(ClipboardWatcher, EachIntervalWithChangesIsHandledOnceFromTheFirstCopyOn) {
  Watch w;
  auto two_copies = [&] {
    w.pasteboard.others_copy({std::string("one"), {}, {}, {}, {}});
    w.pasteboard.others_copy({std::string("two"), {}, {}, {}, {}});
  };
  ASSERT_EQ(w.pasteboard.change_count(), 0u);
  // The two copies in the third interval raise the count before a single poll, so the handler runs
  // once and reads "two". The empty steps leave the count alone and cause no handling.
  w.run({w.user_copies("first"), [] {}, two_copies, [] {}});
  EXPECT_THAT(w.captured, ElementsAre("first", "two"));
}

TEST(ClipboardWatcher, TheProgramsOwnWriteIsSkippedOnlyWhileItIsStillThere) {
  Watch w;
  auto own_write = [&] {
    w.state.ignore_next_change.store(true);
    ASSERT_TRUE(w.pasteboard.write_text("pasted back"));
  };
  // The flag is set, but the later copy takes the pasteboard over, so owns_contents() no longer
  // holds and the user's text is recorded.
  auto own_write_then_user_copy = [&] {
    own_write();
    w.pasteboard.others_copy({std::string("the user's"), {}, {}, {}, {}});
  };
  w.run({own_write, own_write_then_user_copy, w.user_copies("later")});
  EXPECT_THAT(w.captured, ElementsAre("the user's", "later"));
  EXPECT_FALSE(w.state.ignore_next_change.load());

  // A flag whose write changed nothing waits for the next change.
  Watch idle;
  idle.state.ignore_next_change.store(true);
  // The first interval has no change, so the handler does not run and the flag survives. The
  // second interval's own write uses it up, and the user's copy is then recorded.
  idle.run({[] {}, [&] { ASSERT_TRUE(idle.pasteboard.write_text("own")); }, idle.user_copies("user")});
  EXPECT_THAT(idle.captured, ElementsAre("user"));
}

TEST(ClipboardWatcher, InstantSendHandsOverACopyWithinFiveHundredMilliseconds) {
  Watch w;
  // An age of 500 ms is still inside the window; 501 ms is outside, so that copy prints the notice
  // and goes on to the history.
  w.run({[&] {
           w.arm(std::chrono::milliseconds(500));
           w.pasteboard.others_copy({std::string("selected words"), {}, {}, {}, {}});
         },
         [&] {
           w.arm(std::chrono::milliseconds(501));
           w.pasteboard.others_copy({std::string("a stale arming"), {}, {}, {}, {}});
         }});
  ASSERT_EQ(w.handed_over.size(), 1u);
  EXPECT_EQ(w.handed_over[0]["data"], "selected words");
  EXPECT_EQ(w.out.str(), "🔥 Prevented false positive on Send\n");
  EXPECT_THAT(w.captured, ElementsAre("a stale arming"));
  EXPECT_FALSE(w.state.instant_send_armed.load());

  // With the history off the selection is still handed over, and nothing is
  // recorded.
  Watch off;
  off.state.history_on.store(false);
  // The hand-over disarms the state, so the second copy takes the ordinary path and stops at the
  // history switch.
  off.run({[&] {
             off.arm(std::chrono::milliseconds(10));
             off.pasteboard.others_copy({std::string("x"), {}, {}, {}, {}});
           },
           off.user_copies("not recorded")});
  EXPECT_EQ(off.handed_over.size(), 1u);
  EXPECT_THAT(off.captured, IsEmpty());
}

TEST(ClipboardWatcher, TheSelectionDescribesWhatThePasteboardHolds) {
  platform::RecordingPasteboard pasteboard;
  // The length is given explicitly, and the bytes need not form a real image because they are only
  // encoded.
  const std::string png("\x89PNG\r\n\x1a\nab", 10);
  // The first row also carries text and the third a caption, which shows that files and images
  // take precedence. In the last row the no-break space separates words, and 5 + 1 + 5 + 2 makes
  // 13 characters although the UTF-8 text has more bytes.
  const std::pair<platform::PasteboardContents, nlohmann::json> cases[] = {
      {{std::string("x"), {}, {}, {"file:///a/b%20c.txt"}, {}},
       {{"data", {"/a/b c.txt"}}, {"display_name", "1 file"}, {"type", "file"}}},
      {{{}, {}, {}, {"file:///a", "file:///b"}, {}},
       {{"data", {"/a", "/b"}}, {"display_name", "2 files"}, {"type", "file"}}},
      {{std::string("caption"), {}, {}, {}, png},
       {{"data", sorvane::base64_encode(png)}, {"desc", ""}, {"type", "image"}}},
      {{std::string("https://example.com/a"), {}, {}, {}, {}},
       {{"data", "https://example.com/a"}, {"desc", "1 words, 21 characters"}, {"type", "url"}}},
      {{std::string("héllo\u00a0wörld  "), {}, {}, {}, {}},
       {{"data", "héllo\u00a0wörld  "}, {"desc", "2 words, 13 characters"}, {"type", "text"}}},
  };
  for (const auto& [contents, expected] : cases) {
    pasteboard.others_copy(contents);
    EXPECT_EQ(instant_send_selection(pasteboard), expected) << expected.dump();
  }
  // A fixed value checks the encoder itself, since the image row above computes its expectation
  // with the same function. Ten bytes leave one over after three groups of three, hence the two
  // "=".
  EXPECT_EQ(sorvane::base64_encode(png), "iVBORw0KGgphYg==") << "padded";
  pasteboard.others_copy({{}, std::string("<p>only html</p>"), {}, {}, {}});
  EXPECT_EQ(instant_send_selection(pasteboard), std::nullopt);
}

TEST(ClipboardWatcher, TheApplicationFilterComparesNamesExactly) {
  struct Case {
    std::vector<std::string> targets;
    bool allow_list;
    const char* app;
    bool recorded;
  };
  // Case and a trailing space both make a name different, so neither "safari" nor "Safari " blocks
  // Safari. An empty allow list records nothing.
  const Case cases[] = {
      {{}, true, "Editor", false},          {{}, false, "Editor", true},
      {{"Editor"}, true, "Editor", true},   {{"Editor"}, false, "Editor", false},
      {{"safari"}, false, "Safari", true},  {{"Safari "}, false, "Safari", true},
      {{"Safari"}, false, "Safari", false}, {{"Other", "Safari"}, true, "Safari", true},
  };
  for (const Case& c : cases) {
    Watch w;
    w.current_app.set(c.app);
    w.history.change_settings([&](auto& s) {
      s.clipboardHistoryAppTargets = c.targets;
      s.clipboardHistoryAppTargetsWhitelistMode = c.allow_list;
    });
    w.pasteboard.others_copy({std::string("copy"), {}, {}, {}, {}});
    handle_clipboard_change(w.context);
    EXPECT_EQ(w.captured.size(), c.recorded ? 1u : 0u) << c.app << " allow list " << c.allow_list;
  }
}

// Runs `body` while another thread holds what `hold` takes.
template <class Hold>
void while_held_elsewhere(Hold hold, const std::function<void()>& body) {
  std::promise<void> taken, done;
  std::thread holder([&] {
    auto held = hold();
    taken.set_value();
    done.get_future().wait();
  });
  taken.get_future().wait();
  body();
  done.set_value();
  holder.join();
}

TEST(ClipboardWatcher, WithoutTheNameOrTheSettingsNothingIsRecorded) {
  Watch busy_name;
  // The front application is "Editor", which this block list would let through, so the busy name
  // alone is what prevents the capture.
  busy_name.history.change_settings([](auto& s) { s.clipboardHistoryAppTargets = {"Password Safe"}; });
  while_held_elsewhere([&] { return std::unique_lock(busy_name.current_app.mutex_for_tests()); },
                       [&] { handle_clipboard_change(busy_name.context); });
  EXPECT_EQ(busy_name.err.str(), "CLIPB_ERR_1: Failed to acquire lock\n");

  Watch busy_settings;
  while_held_elsewhere([&] { return busy_settings.history.settings.write(); },
                       [&] { handle_clipboard_change(busy_settings.context); });
  EXPECT_EQ(busy_settings.err.str(), "CLIPB_ERR_2: Failed to acquire lock\n");

  Watch unset;
  // A cell that was never given settings ends like a busy one: the read yields nothing and the
  // change is not recorded.
  application_settings::SettingsCell empty;
  unset.context.settings = &empty;
  handle_clipboard_change(unset.context);
  EXPECT_EQ(unset.err.str(), "CLIPB_ERR_2: Failed to acquire lock\n");

  EXPECT_THAT(busy_name.captured, IsEmpty());
  EXPECT_THAT(busy_settings.captured, IsEmpty());
  EXPECT_THAT(unset.captured, IsEmpty());
}

}  // namespace
}  // namespace clipboard
