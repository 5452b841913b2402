#include "platform/shell/plugins/drag.h"

#include <filesystem>
#include <system_error>

#include "platform/shell/app_handle.h"
#include "platform/shell/gtk_shell.h"

#include <gtk/gtk.h>

namespace platform::shell::plugins {
namespace {

struct DragSource {
  std::vector<std::string> uris;
  // The call of the drag under way, answered when the drag ends.
  std::shared_ptr<Responder> pending;
};

void answer_drag(DragSource* source, const char* result) {
  if (!source->pending) return;
  source->pending->resolve(result);
  source->pending.reset();
}

// Emitted before drag-end when nothing took the files.
gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer source_ptr) {
  answer_drag(static_cast<DragSource*>(source_ptr), kDragCancelled);
  return FALSE;
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer source_ptr) {
  answer_drag(static_cast<DragSource*>(source_ptr), kDragDropped);
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer source_ptr) {
  auto* source = static_cast<DragSource*>(source_ptr);
  std::vector<gchar*> uris;
  for (auto& uri : source->uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

}  // namespace

sorvane::Result<std::vector<std::string>> drag_uris(const std::vector<std::string>& paths) {
  if (paths.empty()) return sorvane::err("nothing to drag");
  std::vector<std::string> uris;
  for (const auto& path : paths) {
    std::error_code error;
    if (path.empty() || path[0] != '/' || !std::filesystem::exists(path, error)) {
      return sorvane::err("no such file: " + path);
    }
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return sorvane::err("cannot name the file as a URI: " + path);
    uris.emplace_back(uri);
    g_free(uri);
  }
  return uris;
}

bool DragPlugin::handle(AppHandle& app, std::string_view command, InvokeRequest request) {
  if (command != "start_drag") return false;
  auto& reply = *request.reply;
  const auto& args = request.payload;
  std::vector<std::string> paths;
  if (args.is_object() && args.contains("item") && args["item"].is_array()) {
    for (const auto& item : args["item"]) {
      if (item.is_string()) paths.push_back(item);
    }
  }
  auto uris = drag_uris(paths);
  if (!uris) {
    reply.reject(uris.error());
    return true;
  }
  auto window = app.window(request.caller.window);
  GtkWidget* widget = window ? native_gtk_window(*window) : nullptr;
  if (!widget) {
    reply.reject("the calling window has no native window");
    return true;
  }
  // One source per window; its URIs are replaced by each drag.
  auto* source = static_cast<DragSource*>(g_object_get_data(G_OBJECT(widget), "vantrel-drag"));
  if (!source) {
    source = new DragSource;
    g_object_set_data_full(G_OBJECT(widget), "vantrel-drag", source,
                           [](gpointer p) { delete static_cast<DragSource*>(p); });
    g_signal_connect(widget, "drag-data-get", G_CALLBACK(on_drag_data_get), source);
    g_signal_connect(widget, "drag-failed", G_CALLBACK(on_drag_failed), source);
    g_signal_connect(widget, "drag-end", G_CALLBACK(on_drag_end), source);
  }
  // A drag still waiting for its end is over once a new one starts.
  answer_drag(source, kDragCancelled);
  source->uris = std::move(*uris);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  GdkEvent* event = gtk_get_current_event();
  GdkDragContext* context = gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, event, -1, -1);
  if (event) gdk_event_free(event);
  gtk_target_list_unref(targets);
  if (!context) {
    reply.reject("the drag could not start");
    return true;
  }
  if (args.contains("icon") && args["icon"].is_string()) {
    const std::string icon = args["icon"];
    if (GdkPixbuf* image = gdk_pixbuf_new_from_file(icon.c_str(), nullptr)) {
      gtk_drag_set_icon_pixbuf(context, image, 0, 0);
      g_object_unref(image);
    }
  }
  source->pending = request.reply;
  return true;
}

}  // namespace platform::shell::plugins
