#pragma once
// Runs a function where GTK may be used: at once on the thread that drives
// the main loop (or on any thread while no loop runs: it takes the context
// for the call), otherwise posted to the main loop, waiting for its result.
// Only for platform/ sources that call GTK.
#include <glib.h>

#include <future>
#include <memory>
#include <type_traits>

namespace platform {

template <class F>
auto call_on_main_loop(F function) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) return function();
  if (g_main_context_acquire(context)) {
    struct Release {
      GMainContext* context;
      ~Release() { g_main_context_release(context); }
    } release{context};
    return function();
  }
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(function));
  std::future<R> result = task->get_future();
  auto* boxed = new std::shared_ptr<std::packaged_task<R()>>(task);
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (**static_cast<std::shared_ptr<std::packaged_task<R()>>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::shared_ptr<std::packaged_task<R()>>*>(data); });
  return result.get();
}

}  // namespace platform
