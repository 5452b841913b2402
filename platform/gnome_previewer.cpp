/*
 * Shows a file through GNOME's previewer over D-Bus and switches to the program's own panel when
 * the previewer is absent or answers with an error. order_front() picks the route with blocking
 * bus queries, reload() sends the file along it and order_out() hides it again. showing_ ties each
 * asynchronous answer to the showing that asked, and items_ keeps the list so that fall_back() can
 * replay it on the other panel.
 */
#include "platform/gnome_previewer.h"

#include <iostream>

#include "platform/gobject_ptr.h"

namespace platform {
namespace {

constexpr const char* kPath = "/org/gnome/NautilusPreviewer";
// A previewer the bus starts for the call needs a moment.
constexpr int kShowTimeoutMs = 10000;
constexpr int kAskTimeoutMs = 2000;

// The last path component of a file URL, for the title.
std::string file_name_of_url(const std::string& url) {
  GPtr<GFile> file(g_file_new_for_uri(url.c_str()));
  GMemory<char> name(g_file_get_basename(file.get()));
  return name ? name.get() : url;
}

// Whether `list` ("(as)") holds `name`.
bool lists(GVariant* reply, const char* name) {
  // A failed bus call arrives here as null and counts as an empty list.
  if (!reply) return false;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  bool found = false;
  // "&s" lends a pointer into the reply instead of a copy, so nothing has to be freed per name,
  // even when the loop stops early at a match.
  const char* each = nullptr;
  while (!found && g_variant_iter_next(names, "&s", &each)) found = g_strcmp0(each, name) == 0;
  g_variant_iter_free(names);
  return found;
}

// Blocks the caller for up to kAskTimeoutMs. A failure comes back as null with its cause dropped;
// otherwise the caller owns the reply and must unref it.
GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* reply_type) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, kAskTimeoutMs, nullptr,
                                     nullptr);
}

// Travels with one ShowFile call as its user data. The weak pointer tells whether the panel still
// exists when the answer comes, and `showing` is the value showing_ had when the call was sent.
struct PendingShow {
  std::weak_ptr<GnomePreviewer*> panel;
  unsigned showing;
};

}  // namespace

// A running owner settles the question; the startable names are asked for when there is none. A
// query that fails counts as a no.
bool gnome_previewer_present(GDBusConnection* bus) {
  if (!bus) return false;
  GVariant* owned = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", kGnomePreviewerName), G_VARIANT_TYPE("(b)"));
  gboolean has_owner = FALSE;
  if (owned) {
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
  }
  if (has_owner) return true;
  GVariant* startable = ask_bus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
  const bool found = lists(startable, kGnomePreviewerName);
  if (startable) g_variant_unref(startable);
  return found;
}

GnomePreviewer::GnomePreviewer(GDBusConnection* bus, PreviewPanel* own)
    : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr), own_(own) {}

GnomePreviewer::~GnomePreviewer() {
  if (bus_) g_object_unref(bus_);
}

void GnomePreviewer::order_front() {
  shown_ = true;
  // A new number makes earlier answers stale. If the ShowFile of showing 1 is still pending when
  // order_out() makes this 2 and the next order_front() 3, its error no longer matches and cannot
  // trigger a fallback.
  ++showing_;
  use_previewer_ = gnome_previewer_present(bus_);
  // The previewer is asked on the reload that follows, which names the file.
  if (!use_previewer_ && own_) own_->order_front();
}

void GnomePreviewer::reload(const std::vector<std::string>& items) {
  items_ = items;
  if (!shown_) return;
  if (use_previewer_) {
    show_in_previewer();
  } else if (own_) {
    own_->reload(items);
  }
}

void GnomePreviewer::order_out() {
  if (!shown_) return;
  shown_ = false;
  ++showing_;
  if (use_previewer_) {
    // NO_AUTO_START keeps Close from launching a previewer that has exited meanwhile. No callback
    // is given, so the answer is dropped.
    g_dbus_connection_call(bus_, kGnomePreviewerName, kPath, kGnomePreviewerName, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskTimeoutMs, nullptr, nullptr, nullptr);
  } else if (own_) {
    own_->order_out();
  }
}

bool GnomePreviewer::visible() const { return use_previewer_ ? shown_ : own_ && own_->visible(); }

PreviewContent GnomePreviewer::content() const {
  if (!use_previewer_) return own_ ? own_->content() : PreviewContent{};
  PreviewContent shown;
  if (!items_.empty()) shown.title = file_name_of_url(items_.front());
  return shown;
}

void GnomePreviewer::show_in_previewer() {
  if (items_.empty()) return;
  // Owned by the call from here on: GIO runs on_show_answer() once for it, on success, error or
  // timeout alike, and that frees it.
  auto* pending = new PendingShow{self_, showing_};
  g_dbus_connection_call(bus_, kGnomePreviewerName, kPath, kGnomePreviewerName, "ShowFile",
                         g_variant_new("(sib)", items_.front().c_str(), 0, FALSE), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kShowTimeoutMs, nullptr, &GnomePreviewer::on_show_answer, pending);
}

void GnomePreviewer::on_show_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingShow> pending(static_cast<PendingShow*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) g_variant_unref(reply);
  if (!error) return;
  std::cerr << "[preview] the desktop's previewer failed: " << error->message << std::endl;
  g_error_free(error);
  auto panel = pending->panel.lock();
  // The error is logged above in any case, but it changes nothing once the panel is gone or has
  // been closed or shown again.
  if (!panel || (*panel)->showing_ != pending->showing) return;
  (*panel)->fall_back();
}

// Clearing use_previewer_ sends later reload() and order_out() calls to the own panel until the
// next order_front() decides again. The list is replayed because reload() gave it to the previewer
// alone.
void GnomePreviewer::fall_back() {
  use_previewer_ = false;
  if (!own_ || !shown_) return;
  own_->order_front();
  own_->reload(items_);
}

PreviewPanel* desktop_preview_panel() {
  PreviewPanel* own = own_preview_panel();
  // Without a display neither panel can show anything.
  if (!own) return nullptr;
  // Built on the first call and kept from then on. The constructor takes its own reference to the
  // bus, so the one from g_bus_get_sync() is released here. Without a session bus the pointer is
  // null and showings go to the own panel.
  static auto* panel = [own] {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    auto* made = new GnomePreviewer(bus, own);
    if (bus) g_object_unref(bus);
    return made;
  }();
  return panel;
}

}  // namespace platform
