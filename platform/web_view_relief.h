#pragma once
// What memory relief asks of the web views of the GTK shell. Main thread only.
//
// purge_web_caches clears the memory and disk caches of the website data
// that the web views keep (all windows of the shell share one web context, so
// one window's data manager serves them all). It does not wait: the removal
// completes later on the main thread, and `done` then receives its outcome.
//
// reload_web_view reloads the page of one window.
//
// Both fail when no window of `app` has a web view (a shell without a
// display, every window destroyed).
#include <functional>

#include "platform/shell/app_handle.h"
#include "platform/shell/window.h"
#include "sorvane-common/result.h"

namespace platform {

using PurgeDone = std::function<void(sorvane::Result<void>)>;

sorvane::Result<void> purge_web_caches(const shell::AppHandle& app, PurgeDone done);

sorvane::Result<void> reload_web_view(const shell::Window& window);

}  // namespace platform
