/*
 * Asks the file manager over D-Bus to show an item and, if there is no session bus or the call
 * fails, opens the item's parent folder. Both public entry points go through show() and differ
 * only in the view they pass. The error from file_manager_show is dropped there, and the caller
 * gets the fallback's result instead.
 */
#include "platform/file_manager.h"

#include "platform/gobject_ptr.h"
#include "platform/shell/plugins/opener.h"

namespace platform {
namespace {

// A file manager that is started for the call needs a moment; one that
// hangs must not hold the caller for long.
constexpr int kCallTimeoutMs = 5000;

sorvane::Result<void> show(FileManagerView view, const std::filesystem::path& item, const FolderOpener& open_folder) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (bus) {
    auto shown = file_manager_show(bus, view, item);
    g_object_unref(bus);
    if (shown) return sorvane::ok();
  }
  // A trailing slash changes the result: /home/u/notes gives /home/u, but /home/u/notes/ gives
  // /home/u/notes.
  const std::string folder = item.parent_path().string();
  if (open_folder) return open_folder(folder);
  return shell::plugins::open_with_system(folder);
}

}  // namespace

sorvane::Result<void> file_manager_show(GDBusConnection* bus, FileManagerView view, const std::filesystem::path& item) {
  // The service takes URIs, not paths, and GIO does the escaping: "a b#c.txt" becomes
  // a%20b%23c.txt.
  GPtr<GFile> file(g_file_new_for_path(item.c_str()));
  GMemory<char> uri(g_file_get_uri(file.get()));
  // The ^as format reads a C string array up to its null entry, so the terminator is required.
  const char* uris[] = {uri.get(), nullptr};
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      view == FileManagerView::Item ? "ShowItems" : "ShowItemProperties", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (reply) g_variant_unref(reply);
  if (!error) return sorvane::ok();
  std::string message = error->message;
  g_error_free(error);
  return sorvane::err(std::move(message));
}

sorvane::Result<void> reveal_item(const std::filesystem::path& item, const FolderOpener& open_folder) {
  return show(FileManagerView::Item, item, open_folder);
}

sorvane::Result<void> show_item_properties(const std::filesystem::path& item, const FolderOpener& open_folder) {
  return show(FileManagerView::Properties, item, open_folder);
}

}  // namespace platform
