#include "platform/pasteboard.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

TEST(GeneralPasteboard, ClearLeavesNothingToPaste) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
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

TEST(GeneralPasteboard, BeforeGtkHasADisplayIsAnError) {
  // A process whose shell is not GTK (the tests' fake shell) gets an error,
  // not a crash.
  if (gdk_display_get_default()) GTEST_SKIP() << "GTK already runs in this process";
  EXPECT_FALSE(general_pasteboard().clear());
}

}  // namespace
}  // namespace platform
