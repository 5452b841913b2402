// The general pasteboard between two processes on a real X server: this test
// process and the small peer program (pasteboard_peer/main.cpp), both linked
// to the layer. The test keeps its main loop turning while it waits, so that
// it can answer the peer's requests for what it owns.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "platform/main_loop_test_support.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/image_test_support.h"
#include "platform/pasteboard.h"
#include "platform/pasteboard_peer_support.h"
#include "platform/synthetic_keys.h"
#include "platform/x11_test_support.h"

namespace platform {
namespace {

class PasteboardBetweenPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
    ASSERT_TRUE(keeper_.ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // This thread is the main loop's for the whole test.
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    (void)general_pasteboard().available();  // starts counting owner changes
  }
  void TearDown() override {
    if (g_main_context_is_owner(g_main_context_default())) g_main_context_release(g_main_context_default());
  }

  testing_x11::PrivateXServer server_;
  testing_x11::DisplayKeeper keeper_;
};

TEST_F(PasteboardBetweenPrograms, ThePeerReadsBackEveryKindThisProgramWrote) {
  PasteboardContents contents;
  contents.text = "naïve ✓ 日本語";
  contents.html = "<p>naïve <b>✓</b></p>";
  contents.file_uris = {"file:///home/u/a.txt", "file:///home/u/b%20c.pdf", "file:///home/u/d/"};
  contents.png = test_support::solid_picture(5, 3, 0x3366ccff, "png");
  ASSERT_TRUE(general_pasteboard().write(contents));

  Peer peer(PASTEBOARD_PEER, {"read"});
  ASSERT_TRUE(peer.started());
  const std::optional<std::string> line = peer.next_line();
  ASSERT_TRUE(line.has_value());
  const nlohmann::json found = nlohmann::json::parse(*line);
  EXPECT_EQ(found["text"], *contents.text);
  EXPECT_EQ(found["html"], *contents.html);
  EXPECT_EQ(found["files"], contents.file_uris);
  ASSERT_TRUE(found["png"].is_string());
  gsize size = 0;
  guchar* png = g_base64_decode(found["png"].get<std::string>().c_str(), &size);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(png), size), *contents.png);
  g_free(png);
  EXPECT_TRUE(peer.ended_well());
}

TEST_F(PasteboardBetweenPrograms, APeersCopyMovesTheCounterOnceAndTakesOwnership) {
  Pasteboard& pasteboard = general_pasteboard();
  const std::uint64_t start = pasteboard.change_count();
  ASSERT_TRUE(pasteboard.write_text("ours"));
  ASSERT_TRUE(platform::test_support::pump_main_loop_until(
      [&] { return pasteboard.change_count() == start + 1; }));  // our own write's notice
  EXPECT_TRUE(pasteboard.owns_contents());
  const std::uint64_t before = pasteboard.change_count();

  Peer peer(PASTEBOARD_PEER, {"write", "copied by the peer"});
  ASSERT_TRUE(peer.started());
  ASSERT_EQ(peer.next_line(), "written");
  EXPECT_TRUE(platform::test_support::pump_main_loop_until([&] { return pasteboard.change_count() > before; }));
  platform::test_support::pump_main_loop_until([] { return false; }, 1);  // a second notice would arrive by now
  EXPECT_EQ(pasteboard.change_count(), before + 1);
  EXPECT_FALSE(pasteboard.owns_contents());
  EXPECT_EQ(pasteboard.read_text(), "copied by the peer");
  peer.close_input();
  EXPECT_TRUE(peer.ended_well());
}

TEST_F(PasteboardBetweenPrograms, ControlVPastesOurTextIntoThePeersEntry) {
  ASSERT_TRUE(general_pasteboard().write_text("pasted by keys ✓"));
  Peer peer(PASTEBOARD_PEER, {"entry"});
  ASSERT_TRUE(peer.started());
  ASSERT_EQ(peer.next_line(), "ready");
  ASSERT_TRUE(synthetic_keys().send_chord({kKeyV, kKeyControl}));
  EXPECT_EQ(peer.next_line(), "entry:pasted by keys ✓");
  EXPECT_TRUE(peer.ended_well());
}

}  // namespace
}  // namespace platform
