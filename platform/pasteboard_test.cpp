#include "platform/pasteboard.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "platform/main_loop_test_support.h"
#include "platform/x11_test_support.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

// GTK opens one display for the whole process, and the suite's display has
// one clipboard shared by every test running beside these: each process gets
// an X server of its own, kept until it ends.
bool start_gtk_on_a_display_of_our_own() {
  static testing_x11::PrivateXServer server;
  static testing_x11::DisplayKeeper keeper;
  return keeper.ok() && gtk_init_check(nullptr, nullptr);
}

TEST(GeneralPasteboard, ClearLeavesNothingToPaste) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  ASSERT_TRUE(start_gtk_on_a_display_of_our_own());
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, "copied elsewhere", -1);
  gchar* before = gtk_clipboard_wait_for_text(clipboard);
  ASSERT_NE(before, nullptr);
  EXPECT_STREQ(before, "copied elsewhere");
  g_free(before);

  ASSERT_TRUE(general_pasteboard().clear());
  EXPECT_FALSE(gtk_clipboard_wait_is_text_available(clipboard));
  EXPECT_EQ(gtk_clipboard_wait_for_text(clipboard), nullptr);
  ASSERT_TRUE(general_pasteboard().clear());  // again, already empty
}

TEST(GeneralPasteboard, WritesReadsOwnsAndCountsChanges) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  ASSERT_TRUE(start_gtk_on_a_display_of_our_own());
  Pasteboard& pasteboard = general_pasteboard();
  (void)pasteboard.available();  // starts counting

  std::uint64_t before = pasteboard.change_count();
  ASSERT_TRUE(pasteboard.write_text("naïve ✓ 日本語"));
  EXPECT_TRUE(platform::test_support::pump_main_loop_until([&] { return pasteboard.change_count() == before + 1; }))
      << pasteboard.change_count();
  EXPECT_EQ(pasteboard.read_text(), "naïve ✓ 日本語");
  EXPECT_TRUE(pasteboard.owns_contents());
  EXPECT_EQ(pasteboard.available(), (PasteboardKinds{false, false, false, false, true}));

  PasteboardContents rich;
  rich.text = "bold";
  rich.html = "<b>bold</b>";
  rich.rtf = "{\\rtf1 \\b bold}";
  ASSERT_TRUE(pasteboard.write(rich));
  EXPECT_EQ(pasteboard.available(), (PasteboardKinds{false, false, true, true, true}));
  EXPECT_EQ(pasteboard.read_html(), rich.html);
  EXPECT_EQ(pasteboard.read_rtf(), rich.rtf);
  EXPECT_EQ(pasteboard.read_text(), "bold");
  EXPECT_EQ(pasteboard.read_png(), std::nullopt);

  // Another owner (here GTK's own text owner) takes the clipboard.
  before = pasteboard.change_count();
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "copied elsewhere", -1);
  EXPECT_FALSE(pasteboard.owns_contents());
  EXPECT_TRUE(platform::test_support::pump_main_loop_until([&] { return pasteboard.change_count() > before; }));

  EXPECT_FALSE(pasteboard.write(PasteboardContents{}));
}

TEST(GeneralPasteboard, AnotherThreadsCallRunsOnTheMainLoop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  ASSERT_TRUE(start_gtk_on_a_display_of_our_own());
  std::atomic<bool> done{false};
  std::thread other([&] {
    EXPECT_TRUE(general_pasteboard().write_text("from another thread"));
    done = true;
  });
  // No loop turns yet: the call waits for it rather than using GTK itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load());
  EXPECT_TRUE(test_support::pump_main_loop_until([&] { return done.load(); }));
  other.join();
  EXPECT_EQ(general_pasteboard().read_text(), "from another thread");
}

TEST(GeneralPasteboard, BeforeGtkHasADisplayIsAnError) {
  // A process whose shell is not GTK (the tests' fake shell) gets an error,
  // not a crash.
  if (gdk_display_get_default()) GTEST_SKIP() << "GTK already runs in this process";
  EXPECT_FALSE(general_pasteboard().clear());
}

}  // namespace
}  // namespace platform
