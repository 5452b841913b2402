/*
 * Tests NoticeQueue over its own handle cell, flag and list, so the process-wide ones stay
 * untouched and no test sees another's state. Texts go in through emit and flush; what left is
 * read from the fake shell's record of emitted events, what stayed from the pending list.
 */
#include "runtime/notices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runtime/test_shell.h"
#include "platform/shell/fake_shell.h"

namespace runtime {
namespace {

using platform::shell::FakeShell;

// A queue of its own (handle cell, ready flag, list) over a fake shell.
struct Notices {
  // The queue keeps references to `handle`, `ready` and `pending`, so they are declared before it
  // and outlive it. The handle stays unset here: each test chooses when the application becomes
  // reachable.
  Notices() : shell(testing::builder_with({"notification"}, "notification.html")), queue(handle, ready, pending) {
    EXPECT_TRUE(shell.start());
  }

  std::vector<std::string> shown() const {
    std::vector<std::string> texts;
    for (const auto& e : shell.emitted()) {
      EXPECT_EQ(e.event, "notification-show");
      EXPECT_EQ(e.target, "");  // every page
      texts.push_back(e.payload.get<std::string>());
    }
    return texts;
  }
  // Not const, since locking the list's mutex modifies it.
  std::size_t waiting() {
    std::lock_guard lock(pending.mutex);
    return pending.texts.size();
  }

  FakeShell shell;
  AppHandleCell handle;
  std::atomic<bool> ready{false};
  PendingNotifications pending;
  NoticeQueue queue;
};

using Texts = std::vector<std::string>;

TEST(Notices, WaitUntilReadyThenGoOutInOrderOnce) {
  Notices n;
  n.handle.set(&n.shell);
  for (const char* text : {"Created Reminder", "Failed to locate media", "Created Reminder"}) n.queue.emit(text);
  EXPECT_EQ(n.shown(), Texts{});
  EXPECT_EQ(n.waiting(), 3u);

  n.queue.flush();
  EXPECT_TRUE(n.ready);
  EXPECT_EQ(n.shown(), (Texts{"Created Reminder", "Failed to locate media", "Created Reminder"}));
  n.queue.flush();  // nothing left to send
  EXPECT_EQ(n.shown().size(), 3u);

  n.queue.emit("Update installed");  // after readiness: at once, never queued
  EXPECT_EQ(n.waiting(), 0u);
  EXPECT_EQ(n.shown().back(), "Update installed");
}

TEST(Notices, WithoutTheHandleNothingIsQueuedOrSent) {
  Notices n;
  n.queue.emit("early");
  EXPECT_EQ(n.waiting(), 0u);
  n.handle.set(&n.shell);
  // The list is empty, but the flush still sets the ready flag, which is why "late" goes out at
  // once.
  n.queue.flush();
  n.queue.emit("late");
  EXPECT_EQ(n.shown(), Texts{"late"});
}

TEST(Notices, ConcurrentFlushesSendEachTextOnceAndKeepTheQueuedOrder) {
  Notices n;
  n.handle.set(&n.shell);
  constexpr int kQueued = 200;
  for (int i = 0; i < kQueued; ++i) n.queue.emit("queued " + std::to_string(i));

  constexpr int kEmitters = 3, kPerEmitter = 100;
  std::vector<std::thread> threads;
  // These emitters race with the two flushes below: depending on the flag at that moment, a text
  // is sent directly or queued.
  for (int t = 0; t < kEmitters; ++t) {
    threads.emplace_back([&n, t] {
      for (int i = 0; i < kPerEmitter; ++i) n.queue.emit("emitter " + std::to_string(t) + " #" + std::to_string(i));
    });
  }
  for (int f = 0; f < 2; ++f) threads.emplace_back([&n] { n.queue.flush(); });
  for (auto& t : threads) t.join();
  // An emitter can read the flag as false and push its text only after both flushes emptied the
  // list. With all threads joined, this flush collects such leftovers.
  n.queue.flush();  // whatever an emitter queued before the flag was set

  std::map<std::string, int> counts;
  std::vector<int> queued_order;
  for (const auto& text : n.shown()) {
    ++counts[text];
    // "queued " is seven characters long, so "queued 42" yields 42.
    if (text.starts_with("queued ")) queued_order.push_back(std::stoi(text.substr(7)));
  }
  // 200 queued plus 3 * 100 emitted gives 500 distinct texts; a smaller map would mean a lost one,
  // and a count above 1 a text sent twice.
  EXPECT_EQ(counts.size(), std::size_t(kQueued + kEmitters * kPerEmitter));
  for (const auto& [text, count] : counts) EXPECT_EQ(count, 1) << text;
  // The queued texts were all waiting when the flushes began: one flush
  // took them as one block and sent them in order.
  ASSERT_EQ(queued_order.size(), std::size_t(kQueued));
  int descents = 0;
  for (std::size_t i = 1; i < queued_order.size(); ++i) descents += queued_order[i] < queued_order[i - 1];
  EXPECT_EQ(descents, 0);
}

}  // namespace
}  // namespace runtime
