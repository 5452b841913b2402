/*
 * Runs GnomePreviewer between a fake previewer service on a private bus and a fake own panel, both
 * of which record the calls they get. The tests cover a previewer that answers, one that refuses
 * and none at all. ShowFile and Close are sent without waiting, so the tests pump the main loop
 * until the expected call is recorded before they compare.
 */
#include "platform/gnome_previewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dbus_service_test_support.h"
#include "platform/fake_preview_panel.h"
#include "platform/keyring_test_support.h"
#include "platform/main_loop_test_support.h"
#include "platform/private_bus_test_support.h"

namespace platform {
namespace {

using testing_support::FakeDbusService;
using testing_support::PrivateSessionBus;

// GNOME's previewer on the test's bus: records "ShowFile <uri> <xid> <close>"
// and "Close"; with `refuses` every call is answered with an error.
class FakePreviewer {
 public:
  explicit FakePreviewer(bool refuses)
      : service_(kGnomePreviewerName, "/org/gnome/NautilusPreviewer", kXml,
                 [this, refuses](const std::string& method, GVariant* parameters) -> GVariant* {
                   std::string line = method;
                   if (method == "ShowFile") {
                     const char* uri = nullptr;
                     // xid and close start at values other than the expected 0 and false, so an
                     // argument that was not read would show in the recorded line.
                     gint32 xid = -1;
                     gboolean close = TRUE;
                     g_variant_get(parameters, "(&sib)", &uri, &xid, &close);
                     line += std::string(" ") + uri + " " + std::to_string(xid) + (close ? " true" : " false");
                   }
                   std::lock_guard lock(mutex_);
                   calls_.push_back(line);
                   // A null result is how the handler has the service answer with an error. The
                   // call is recorded before that, so refused calls are listed too.
                   return refuses ? nullptr : g_variant_new("()");
                 }) {}
  bool owns_name() const { return service_.owns_name(); }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static constexpr const char* kXml =
      "<node><interface name='org.gnome.NautilusPreviewer'>"
      "<method name='ShowFile'><arg type='s' direction='in'/><arg type='i' direction='in'/>"
      "<arg type='b' direction='in'/></method>"
      "<method name='Close'/>"
      "</interface></node>";
  std::mutex mutex_;
  std::vector<std::string> calls_;
  // Declared last so that it is built after mutex_ and calls_, which its handler uses, and
  // destroyed before them.
  FakeDbusService service_;
};

// Gives each test a fresh bus, an own connection to it and an empty fake panel. The address is
// read from the environment after bus_ has been constructed, and TearDown() gives up the
// connection before bus_ is destroyed.
class GnomePreviewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(bus_.error(), "");
    // A connection of its own to the test's bus (not GIO's shared one).
    connection_ = keyring_test::connect_to_bus(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_NE(connection_, nullptr);
  }
  void TearDown() override {
    // GoogleTest calls TearDown() after a failed SetUp() too, when the connection may still be
    // null.
    if (connection_) g_object_unref(connection_);
  }

  PrivateSessionBus bus_;
  GDBusConnection* connection_ = nullptr;
  FakePreviewPanel own_;
  // The %20 escapes let the first test check both forms: the URI sent on unchanged and the title
  // with its spaces decoded.
  const std::string file_ = "file:///home/me/Notes%20and%20more.txt";
};

TEST_F(GnomePreviewerTest, TheDesktopsPreviewerShowsAndClosesTheFile) {
  FakePreviewer previewer(false);
  ASSERT_TRUE(previewer.owns_name());
  ASSERT_TRUE(gnome_previewer_present(connection_));
  GnomePreviewer panel(connection_, &own_);
  EXPECT_FALSE(panel.visible());

  panel.order_front();
  panel.reload({file_});
  ASSERT_TRUE(test_support::pump_main_loop_until([&] { return !previewer.calls().empty(); }));
  EXPECT_EQ(previewer.calls(), std::vector<std::string>{"ShowFile " + file_ + " 0 false"});
  EXPECT_TRUE(panel.visible());
  EXPECT_TRUE(panel.previewer_shows());
  EXPECT_EQ(panel.content().title, "Notes and more.txt");

  panel.order_out();
  // order_out() returns before Close has reached the service, hence the second wait; the first
  // entry is still the ShowFile.
  ASSERT_TRUE(test_support::pump_main_loop_until([&] { return previewer.calls().size() == 2; }));
  EXPECT_EQ(previewer.calls().back(), "Close");
  EXPECT_FALSE(panel.visible());
  // The streamed message is evaluated on failure, when the list has an entry, so front() is valid
  // there.
  EXPECT_TRUE(own_.calls.empty()) << own_.calls.front();
}

// A previewer that fails: our own panel shows the file instead, and keeps
// it until the next showing.
TEST_F(GnomePreviewerTest, APreviewerThatFailsGivesWayToOurPanel) {
  FakePreviewer previewer(true);
  ASSERT_TRUE(previewer.owns_name());
  GnomePreviewer panel(connection_, &own_);
  panel.order_front();
  panel.reload({file_});
  // Both records come from fall_back(), after the error has been handled on the main loop;
  // order_front() and reload() themselves went to the previewer.
  ASSERT_TRUE(test_support::pump_main_loop_until([&] { return own_.calls.size() == 2; }));
  EXPECT_EQ(own_.calls, (std::vector<std::string>{"order_front", "reload " + file_}));
  EXPECT_FALSE(panel.previewer_shows());
  EXPECT_TRUE(panel.visible());
  panel.order_out();
  EXPECT_EQ(own_.calls.back(), "order_out");
  // After the fallback order_out() goes to the own panel, so no Close joins the ShowFile here.
  EXPECT_EQ(previewer.calls(), std::vector<std::string>{"ShowFile " + file_ + " 0 false"});
}

// A desktop without the previewer (nothing owns or can start the name): our
// own panel, and the bus is asked nothing else.
TEST_F(GnomePreviewerTest, WithoutThePreviewerOurPanelShowsTheFile) {
  EXPECT_FALSE(gnome_previewer_present(connection_));
  EXPECT_FALSE(gnome_previewer_present(nullptr));
  GnomePreviewer panel(connection_, &own_);
  panel.order_front();
  panel.reload({file_});
  // Nothing is pumped in this test: without the previewer the own panel is called directly, and
  // its records are there as soon as each method returns.
  EXPECT_TRUE(panel.visible());
  panel.order_out();
  EXPECT_EQ(own_.calls, (std::vector<std::string>{"order_front", "reload " + file_, "order_out"}));
  EXPECT_FALSE(panel.previewer_shows());

  // A null bus counts as a desktop without the previewer, so order_front() reaches the own panel
  // at once.
  GnomePreviewer without_bus(nullptr, &own_);
  without_bus.order_front();
  EXPECT_EQ(own_.calls.back(), "order_front");
}

}  // namespace
}  // namespace platform
