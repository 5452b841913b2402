/*
 * Ejects the mounts one after another, turning GIO's asynchronous eject into a blocking step. The
 * callback sets a flag in a local Pending, and the loop runs a private main context until it sees
 * that flag. A failed eject is noted and the next mount is still tried.
 */
#include "platform/removable_mounts.h"

#include <gio/gio.h>

#include "platform/gobject_ptr.h"

namespace platform {
namespace {

struct Pending {
  bool done = false;
  GError* error = nullptr;
};

void on_ejected(GObject* mount, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  g_mount_eject_with_operation_finish(G_MOUNT(mount), result, &pending->error);
  pending->done = true;
}

std::string name_of(GMount* mount) {
  GMemory<char> name(g_mount_get_name(mount));
  return name ? name.get() : "a disk";
}

}  // namespace

EjectReport eject_removable_mounts() {
  EjectReport report;
  GMainContext* context = g_main_context_new();
  // GIO delivers an asynchronous result to the context that is the thread's default when the
  // operation starts, so the push must come before the ejects.
  g_main_context_push_thread_default(context);
  {
    GPtr<GVolumeMonitor> monitor(g_volume_monitor_get());
    GList* mounts = g_volume_monitor_get_mounts(monitor.get());
    for (GList* at = mounts; at != nullptr; at = at->next) {
      GMount* mount = G_MOUNT(at->data);
      if (g_mount_is_shadowed(mount) || !g_mount_can_eject(mount)) continue;
      GPtr<GMountOperation> operation(g_mount_operation_new());
      Pending pending;
      g_mount_eject_with_operation(mount, G_MOUNT_UNMOUNT_NONE, operation.get(), nullptr, on_ejected, &pending);
      while (!pending.done) g_main_context_iteration(context, TRUE);
      if (pending.error) {
        // The message belongs to the error, so it is copied into the report before the error is
        // freed.
        report.failed.push_back(name_of(mount) + ": " + pending.error->message);
        g_error_free(pending.error);
      } else {
        report.ejected.push_back(name_of(mount));
      }
    }
    g_list_free_full(mounts, g_object_unref);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return report;
}

}  // namespace platform
