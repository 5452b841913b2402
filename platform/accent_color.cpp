/*
 * Finds the desktop's accent colour, asking the settings portal over D-Bus first and reading the
 * GTK theme when that gives none. Portal replies and theme colours both end in hex_colour, whose
 * range check also turns an unset accent into no colour. Portal and bus errors are dropped, since
 * the theme is the answer to them; the theme's own failure is what reaches the caller as an error.
 */
#include "platform/accent_color.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>

#include "platform/main_loop_call.h"

namespace platform {
namespace {

// A portal answers at once; a stuck one must not hold up the page's call.
constexpr int kPortalTimeoutMs = 1500;

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// ReadOne answers (v); the older Read answers (v) holding another v.
std::optional<std::string> colour_of_reply(GVariant* reply) {
  VariantPtr value(g_variant_get_child_value(reply, 0));
  // Each pass takes off one variant layer, so the replies of ReadOne and Read end as the same bare
  // value. The inner value has a reference of its own, so the outer one can be released.
  while (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT))
    value.reset(g_variant_get_variant(value.get()));
  // g_variant_get needs a value that fits its format, so the type is checked first.
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(ddd)"))) return std::nullopt;
  double r = 0, g = 0, b = 0;
  g_variant_get(value.get(), "(ddd)", &r, &g, &b);
  return hex_colour(r, g, b);
}

std::optional<std::string> ask_portal(GDBusConnection* bus, const char* method) {
  GError* error = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
      method, g_variant_new("(ss)", "org.freedesktop.appearance", "accent-color"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, &error));
  if (error) g_error_free(error);
  if (!reply) return std::nullopt;
  return colour_of_reply(reply.get());
}

}  // namespace

std::optional<std::string> hex_colour(double red, double green, double blue) {
  char text[32];
  int channels[3];
  const double values[3] = {red, green, blue};
  for (int i = 0; i < 3; ++i) {
    // Written as a negated test because NaN fails both comparisons and so is refused too.
    if (!(values[i] >= 0.0 && values[i] <= 1.0)) return std::nullopt;
    // For example 0.2 * 255 = 51, written 33, and 0.5176 * 255 = 131.99 rounds to 132, written 84.
    channels[i] = static_cast<int>(std::lround(values[i] * 255.0));
  }
  std::snprintf(text, sizeof text, "#%02X%02X%02X", channels[0], channels[1], channels[2]);
  return std::string(text);
}

std::optional<std::string> portal_accent_color(GDBusConnection* bus) {
  if (!bus) return std::nullopt;
  // An out-of-range colour counts as no answer as well, so Read is then asked too. Each call has
  // its own time limit: two that run out take about 3000 ms together.
  if (auto colour = ask_portal(bus, "ReadOne")) return colour;
  return ask_portal(bus, "Read");
}

sorvane::Result<std::string> theme_selection_color() {
  return call_on_main_loop([]() -> sorvane::Result<std::string> {
    if (gdk_display_get_default() == nullptr) return sorvane::err(std::string("no display to read the theme on"));
    // A style context of a plain window carries the theme's named colours.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkStyleContext* style = gtk_widget_get_style_context(window);
    GdkRGBA colour{};
    // The style context belongs to the window, so the colour is copied out before the window is
    // destroyed.
    const bool found = gtk_style_context_lookup_color(style, "theme_selected_bg_color", &colour);
    gtk_widget_destroy(window);
    if (!found) return sorvane::err(std::string("the theme names no selection colour"));
    auto hex = hex_colour(colour.red, colour.green, colour.blue);
    if (!hex) return sorvane::err(std::string("the theme's selection colour is out of range"));
    return *hex;
  });
}

sorvane::Result<std::string> desktop_accent_color() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (bus) {
    auto colour = portal_accent_color(bus);
    g_object_unref(bus);
    if (colour) return *colour;
  }
  return theme_selection_color();
}

}  // namespace platform
