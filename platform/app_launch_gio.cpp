#include "platform/app_launch_gio.h"

#include <gdk/gdk.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "platform/gerror_text.h"
#include "platform/gobject_ptr.h"

namespace platform {
namespace {

// How long a launch waits for a busy main loop.
constexpr auto kMainLoopWait = std::chrono::seconds(1);

struct GioLaunch {
  GPtr<GAppInfo> info;
  std::vector<std::string> uris;
  std::vector<std::pair<std::string, std::string>> env;
  std::atomic<bool> claimed{false};
  std::promise<sorvane::Result<void>> done;
};

sorvane::Result<void> start(const GioLaunch& launch, GAppLaunchContext* context) {
  for (const auto& [name, value] : launch.env) g_app_launch_context_setenv(context, name.c_str(), value.c_str());
  GList* uris = nullptr;
  for (auto it = launch.uris.rbegin(); it != launch.uris.rend(); ++it) {
    uris = g_list_prepend(uris, const_cast<char*>(it->c_str()));
  }
  GError* error = nullptr;
  const bool started = g_app_info_launch_uris(launch.info.get(), uris, context, &error);
  g_list_free(uris);
  if (!started) return sorvane::err(take_gerror_message(error, "the application did not start"));
  return sorvane::ok();
}

// On the thread that owns the main context.
sorvane::Result<void> start_on_display(const GioLaunch& launch) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    GPtr<GAppLaunchContext> plain(g_app_launch_context_new());
    return start(launch, plain.get());
  }
  GPtr<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(display));
  gdk_app_launch_context_set_timestamp(context.get(), GDK_CURRENT_TIME);
  return start(launch, G_APP_LAUNCH_CONTEXT(context.get()));
}

}  // namespace

sorvane::Result<void> launch_app_info(GAppInfo* info, std::vector<std::string> uris,
                                      const std::vector<std::pair<std::string, std::string>>& env) {
  auto launch = std::make_shared<GioLaunch>();
  launch->info.reset(G_APP_INFO(g_object_ref(info)));
  launch->uris = std::move(uris);
  launch->env = env;

  GMainContext* main = g_main_context_default();
  if (g_main_context_acquire(main)) {
    auto started = start_on_display(*launch);
    g_main_context_release(main);
    return started;
  }
  auto finished = launch->done.get_future();
  g_main_context_invoke_full(
      main, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& launch = **static_cast<std::shared_ptr<GioLaunch>*>(data);
        if (!launch.claimed.exchange(true)) launch.done.set_value(start_on_display(launch));
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<GioLaunch>(launch),
      [](gpointer data) { delete static_cast<std::shared_ptr<GioLaunch>*>(data); });
  // Taken by the loop in time, or being started there now: its answer.
  if (finished.wait_for(kMainLoopWait) == std::future_status::ready || launch->claimed.exchange(true)) {
    return finished.get();
  }
  GPtr<GAppLaunchContext> plain(g_app_launch_context_new());
  return start(*launch, plain.get());
}

}  // namespace platform
