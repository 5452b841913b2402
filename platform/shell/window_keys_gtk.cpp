/*
 * Binds key combinations to actions on a GTK window. A call finds the native window by label,
 * parses the text, and stores the action in a map attached to that window. The first use of a text
 * also connects an accelerator group whose closure points at the action's slot in the map; a
 * repeated text only overwrites the slot, so the next key press runs the new action.
 */
#include <gtk/gtk.h>

#include <map>
#include <memory>

#include "platform/shell/app_handle.h"
#include "platform/shell/gtk_shell.h"
#include "platform/shell/plugins/tray.h"
#include "platform/shell/window_keys.h"

namespace platform::shell {
namespace {

// The actions of one GTK window by accelerator text, kept on the window
// itself so they go with it.
using Actions = std::map<std::string, std::function<void()>, std::less<>>;

gboolean run_action(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* action = static_cast<std::function<void()>*>(data);
  // A copy: the action may replace itself.
  auto run = *action;
  if (run) run();
  // TRUE tells GTK the key was handled, so it does not reach the page, even when the action is
  // empty.
  return TRUE;
}

class GtkWindowKeys : public WindowKeys {
 public:
  sorvane::Result<void> add_accelerator(AppHandle& app, const std::string& label, std::string_view accelerator,
                                        std::function<void()> action) override {
    auto window = app.window(label);
    GtkWidget* native = window ? native_gtk_window(*window) : nullptr;
    if (!native) return sorvane::err("window " + label + " has no native window");
    // Parsed before the map is touched, so a refused text leaves no entry behind.
    auto parsed = plugins::parse_accelerator(accelerator);
    if (!parsed) return sorvane::err("not a key combination: " + std::string(accelerator));
    auto* actions = static_cast<Actions*>(g_object_get_data(G_OBJECT(native), "vantrel-accelerators"));
    if (!actions) {
      actions = new Actions();
      g_object_set_data_full(G_OBJECT(native), "vantrel-accelerators", actions,
                             [](gpointer p) { delete static_cast<Actions*>(p); });
    }
    auto [it, added] = actions->insert_or_assign(std::string(accelerator), std::move(action));
    if (!added) return sorvane::ok();  // the connected closure runs the new action
    GtkAccelGroup* group = gtk_accel_group_new();
    // The closure keeps a bare pointer to the slot. A std::map never moves its nodes, so the
    // pointer stays good while other accelerators are added; a container that relocates its
    // elements would break it.
    GClosure* closure = g_cclosure_new(G_CALLBACK(run_action), &it->second, nullptr);
    gtk_accel_group_connect(group, parsed->key, static_cast<GdkModifierType>(parsed->modifiers), GTK_ACCEL_VISIBLE,
                            closure);
    gtk_window_add_accel_group(GTK_WINDOW(native), group);
    // The window holds its own reference to the group.
    g_object_unref(group);
    return sorvane::ok();
  }
};

}  // namespace

WindowKeys& desktop_window_keys() {
  static auto* keys = new GtkWindowKeys();
  return *keys;
}

}  // namespace platform::shell
