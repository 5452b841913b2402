/*
 * Checks the conversion to hex and the choice between portal and theme, using a fake portal on a
 * private session bus and a GTK display. The fake plays a current portal, one that knows only
 * Read, and one with no accent chosen. Each lives in its own block, so that it is gone before the
 * next one asks for the same bus name.
 */
#include "platform/accent_color.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/dbus_service_test_support.h"
#include "platform/private_bus_test_support.h"

namespace platform {
namespace {

TEST(AccentColor, ChannelsBecomeHexAndOutOfRangeMeansNone) {
  EXPECT_EQ(hex_colour(0.2, 0.4, 0.6), "#336699");
  EXPECT_EQ(hex_colour(0, 0, 0), "#000000");
  EXPECT_EQ(hex_colour(1, 1, 1), "#FFFFFF");
  // The channels round to 53, 132 and 228; cutting off the fractions would give 52, 131 and 227,
  // that is #3483E3.
  EXPECT_EQ(hex_colour(0.2078, 0.5176, 0.8941), "#3584E4");
  EXPECT_FALSE(hex_colour(-1, -1, -1));  // the portal's "no accent chosen"
  EXPECT_FALSE(hex_colour(0.5, 1.5, 0.5));
  EXPECT_FALSE(hex_colour(std::nan(""), 0, 0));
}

// An XDG Settings portal on the test's session bus that offers one
// accent-color value, through ReadOne (or only the older Read).
class FakeSettingsPortal {
 public:
  // Sinking the floating reference makes the fake an owner of the value, so it can be put into
  // more than one reply.
  FakeSettingsPortal(GVariant* accent, bool read_one)
      : accent_(g_variant_ref_sink(accent)),
        service_("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kXml,
                 [this, read_one](const std::string& method, GVariant* parameters) -> GVariant* {
                   // The & in the format lends pointers into parameters without a copy, so they
                   // hold only as long as it does.
                   const char *space = "", *key = "";
                   g_variant_get(parameters, "(&s&s)", &space, &key);
                   if (std::string(space) != "org.freedesktop.appearance" || std::string(key) != "accent-color")
                     return nullptr;
                   if (method == "ReadOne") {
                     if (!read_one) return nullptr;
                     return g_variant_new("(v)", accent_);
                   }
                   // The extra variant gives Read's reply its second layer, which colour_of_reply
                   // has to peel off.
                   return g_variant_new("(v)", g_variant_new_variant(accent_));
                 }) {}
  ~FakeSettingsPortal() { g_variant_unref(accent_); }
  bool owns_name() const { return service_.owns_name(); }

 private:
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.portal.Settings'>"
      "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method></interface></node>";
  // Declared before service_, whose handler uses it: members are initialised in the order of
  // declaration.
  GVariant* accent_;
  testing_support::FakeDbusService service_;
};

GDBusConnection* session_bus() { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

TEST(AccentColor, ThePortalsAccentWinsAndAnUnsetOneFallsToTheTheme) {
  // Comes before session_bus(), since GLib shares one connection per bus type and would hand out
  // an earlier one while it lives.
  testing_support::PrivateSessionBus private_bus;  // the name is ours alone there
  ASSERT_EQ(private_bus.error(), "");
  GDBusConnection* bus = session_bus();
  ASSERT_NE(bus, nullptr);
  ASSERT_TRUE(std::getenv("DISPLAY") && gtk_init_check(nullptr, nullptr)) << "the tests run on a display (Xvfb)";
  {
    FakeSettingsPortal portal(g_variant_new("(ddd)", 0.2, 0.4, 0.6), true);
    ASSERT_TRUE(portal.owns_name());
    EXPECT_EQ(portal_accent_color(bus), "#336699");
    // value_or turns a failure into the text "error", which matches no colour, so the check fails
    // with a readable value.
    EXPECT_EQ(desktop_accent_color().value_or("error"), "#336699");
  }
  {
    FakeSettingsPortal older(g_variant_new("(ddd)", 1.0, 0.0, 0.0), false);  // only Read
    EXPECT_EQ(portal_accent_color(bus), "#FF0000");
  }
  // No accent chosen, and then no portal: the theme's selection colour,
  // Adwaita's blue on a display without settings of its own.
  const auto theme = theme_selection_color();
  ASSERT_TRUE(theme) << theme.error();
  EXPECT_EQ(*theme, "#3584E4");
  {
    FakeSettingsPortal unset(g_variant_new("(ddd)", -1.0, -1.0, -1.0), true);
    EXPECT_FALSE(portal_accent_color(bus));
    EXPECT_EQ(desktop_accent_color().value_or("error"), *theme);
  }
  // The last portal went with its block, so neither method is answered and the theme is read.
  EXPECT_EQ(desktop_accent_color().value_or("error"), *theme);
  g_object_unref(bus);
}

}  // namespace
}  // namespace platform
