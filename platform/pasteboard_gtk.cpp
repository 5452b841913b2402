#include <gtk/gtk.h>

#include "platform/pasteboard.h"

namespace platform {
namespace {

// Called when a program asks for a target; there are none, so never.
void provide_nothing(GtkClipboard*, GtkSelectionData*, guint, gpointer) {}

class GtkPasteboard : public Pasteboard {
 public:
  sorvane::Result<void> clear() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return sorvane::err("no display to reach the clipboard");
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    // Owning the selection with an empty target list: the previous owner's
    // content is gone and nothing replaces it. The list pointer must not be
    // null even when it holds no entry.
    static const GtkTargetEntry no_targets[1] = {};
    if (!gtk_clipboard_set_with_data(clipboard, no_targets, 0, provide_nothing, nullptr, nullptr)) {
      return sorvane::err("the clipboard could not be taken over");
    }
    return sorvane::ok();
  }
};

}  // namespace

Pasteboard& general_pasteboard() {
  static GtkPasteboard pasteboard;
  return pasteboard;
}

}  // namespace platform
