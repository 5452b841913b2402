/*
 * Clears WebKit's caches and reloads pages through the web views behind the shell's windows. A
 * purge moves its callback to the heap and hands it to WebKit as user data; on_cleared takes it
 * back when the removal ends and reports the outcome. When no purge could be started, the error is
 * returned and the callback is not called.
 */
#include "platform/web_view_relief.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/shell/gtk_shell.h"

namespace platform {
namespace {

void on_cleared(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership back from the purge, so the callback is freed on every path.
  std::unique_ptr<PurgeDone> done(static_cast<PurgeDone*>(data));
  GError* error = nullptr;
  const bool ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
  sorvane::Result<void> outcome = sorvane::ok();
  if (!ok) {
    outcome = sorvane::err(std::string("clearing the caches failed: ") + (error ? error->message : "unknown error"));
  }
  if (error) g_error_free(error);
  // An empty callback is allowed: the caller then learns no outcome.
  if (*done) (*done)(std::move(outcome));
}

}  // namespace

sorvane::Result<void> purge_web_caches(const shell::AppHandle& app, PurgeDone done) {
  WebKitWebView* view = nullptr;
  for (const auto& window : app.windows()) {
    if ((view = shell::native_web_view(*window)) != nullptr) break;
  }
  if (view == nullptr) return sorvane::err("no web view found");
  WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view);
  if (manager == nullptr) return sorvane::err("website data manager not found");
  const auto types =
      static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE);
  // A time span of 0 removes the data of every age.
  webkit_website_data_manager_clear(manager, types, 0, nullptr, on_cleared, new PurgeDone(std::move(done)));
  // Says only that the removal has begun; a later failure reaches the callback alone.
  return sorvane::ok();
}

sorvane::Result<void> reload_web_view(const shell::Window& window) {
  WebKitWebView* view = shell::native_web_view(window);
  if (view == nullptr) return sorvane::err("no web view for window " + window.label());
  webkit_web_view_reload(view);
  return sorvane::ok();
}

}  // namespace platform
