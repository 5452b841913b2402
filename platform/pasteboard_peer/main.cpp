// A second program on the same display for the pasteboard tests, linked to
// the platform layer:
//
//   pasteboard_peer read          prints what the clipboard holds as one JSON
//                                 line {"files", "html", "png" (Base64), "text"}
//   pasteboard_peer write <text>  puts the text on the clipboard, prints
//                                 "written" and serves it until its standard
//                                 input closes
//   pasteboard_peer write-png <file>
//                                 the same with the PNG file's bytes as an
//                                 image
//   pasteboard_peer entry         shows a focused text entry, prints "ready",
//                                 and prints "entry:<text>" at its first change
//
// Exit status 2 when something fails or the time limit passes: 15 s, or the
// seconds in PASTEBOARD_PEER_LIMIT (tests that keep a peer through a longer
// journey).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/pasteboard.h"

namespace {

void say(const std::string& line) { std::cout << line << std::endl; }

int read_all() {
  platform::Pasteboard& pasteboard = platform::general_pasteboard();
  nlohmann::json found = nlohmann::json::object();
  auto or_null = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
  found["text"] = or_null(pasteboard.read_text());
  found["html"] = or_null(pasteboard.read_html());
  found["files"] = pasteboard.read_file_uris().value_or(std::vector<std::string>{});
  if (auto png = pasteboard.read_png()) {
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png->data()), png->size());
    found["png"] = base64;
    g_free(base64);
  } else {
    found["png"] = nullptr;
  }
  say(found.dump());
  return 0;
}

gboolean quit_on_input(GIOChannel*, GIOCondition, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

int write_and_serve(const platform::PasteboardContents& contents) {
  if (!platform::general_pasteboard().write(contents)) return 2;
  say("written");
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), quit_on_input, loop);
  g_io_channel_unref(input);  // the watch holds the channel until it is removed
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

int entry() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* field = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), field);
  g_signal_connect(field, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer) {
                     say(std::string("entry:") + gtk_entry_get_text(GTK_ENTRY(editable)));
                     gtk_main_quit();
                   }),
                   nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     // No window manager on the test display: the focus is set
                     // directly.
                     gdk_window_focus(gtk_widget_get_window(widget), GDK_CURRENT_TIME);
                     gdk_display_sync(gtk_widget_get_display(widget));
                     say("ready");
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(field);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv) || argc < 2) return 2;
  unsigned limit = 15;
  if (const char* given = std::getenv("PASTEBOARD_PEER_LIMIT")) {
    const unsigned long seconds = std::strtoul(given, nullptr, 10);
    if (seconds > 0 && seconds < 3600) limit = static_cast<unsigned>(seconds);
  }
  g_timeout_add_seconds(
      limit, [](gpointer) -> gboolean { std::_Exit(2); }, nullptr);
  const std::string mode = argv[1];
  if (mode == "read") return read_all();
  if (mode == "write" && argc == 3) {
    platform::PasteboardContents text;
    text.text = argv[2];
    return write_and_serve(text);
  }
  if (mode == "write-png" && argc == 3) {
    gchar* bytes = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(argv[2], &bytes, &size, nullptr)) return 2;
    platform::PasteboardContents image;
    image.png = std::string(bytes, size);
    g_free(bytes);
    return write_and_serve(image);
  }
  if (mode == "entry") return entry();
  return 2;
}
