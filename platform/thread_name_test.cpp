/*
 * Checks how a thread's full name, its shortened OS name and the name used in reports relate.
 * Tests that set or read the calling thread's name do so in a short-lived thread, so the test
 * runner's own thread is never renamed and each case starts without a full name.
 */
#include "platform/thread_name.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>

namespace platform {
namespace {

TEST(ThreadName, OsNameIsCutTo15BytesAtACharacterBoundary) {
  struct Case {
    std::string name;
    std::string os_name;
  } cases[] = {
      {"", ""},
      {"soulver-worker", "soulver-worker"},                     // 14 bytes: unchanged
      {"exactly-15-byte", "exactly-15-byte"},                   // the limit itself
      {"thread-sorvane-meta-file-watcher", "thread-sorvane-"},  // cut
      {"ééééééééé", "ééééééé"},                                 // 18 bytes; byte 15 would split the 8th "é"
      {"abcdefghijklmn€", "abcdefghijklmn"},                    // "€" (3 bytes) from byte 14 on
  };
  // In the "é" case the cut at 15 falls on the second byte of the 8th character, so it moves back
  // to 14 bytes, which is seven characters.
  for (const auto& c : cases) EXPECT_EQ(os_thread_name_for(c.name), c.os_name) << c.name;
}

TEST(ThreadName, FullNameKeptAndOsNameShortened) {
  std::optional<std::string> full;
  std::string os;
  std::thread([&] {
    set_thread_name("thread-sorvane-meta-file-watcher");
    full = thread_name();
    // Both names are read inside the thread because they belong to the calling thread; join makes
    // the results visible here.
    os = os_thread_name();
  }).join();
  EXPECT_EQ(full, "thread-sorvane-meta-file-watcher");
  EXPECT_EQ(os, "thread-sorvane-");
}

TEST(ThreadName, UnnamedThreadHasNoName) {
  // Starts with a value, so that an empty result proves the thread really assigned it.
  std::optional<std::string> full = "not read";
  std::thread([&] { full = thread_name(); }).join();
  EXPECT_EQ(full, std::nullopt);
}

TEST(ThreadName, ReportedNameFallsBackToTheOsNameThenUnnamed) {
  struct Case {
    const char* label;
    void (*name_it)();
    std::string reported;
  } cases[] = {
      {"full name", [] { set_thread_name("thread-sorvane-meta-file-watcher"); }, "thread-sorvane-meta-file-watcher"},
      {"OS name only", [] { pthread_setname_np(pthread_self(), "gdbus"); }, "gdbus"},
      {"inherited", [] {}, "unnamed"},
  };
  for (const auto& c : cases) {
    std::string reported;
    std::thread([&] {
      c.name_it();
      reported = reported_thread_name();
    }).join();
    EXPECT_EQ(reported, c.reported) << c.label;
  }
}

}  // namespace
}  // namespace platform
