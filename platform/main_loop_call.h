#pragma once
// Runs a function where GTK may be used: at once on the thread that drives
// the main loop; on the process's main thread while no loop runs (it takes
// the loop's context for the call); from any other thread posted to the main
// loop, waiting for its result. Another thread never calls GTK itself, even
// while no loop runs: it then waits until the loop runs the call.
// Only for platform/ sources that call GTK.
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <type_traits>

#include "platform/main_loop_handoff.h"

namespace platform {

// The process's first thread, where GTK is set up and its loop runs.
inline bool on_process_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

template <class F>
auto call_on_main_loop(F function) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) return function();
  if (on_process_main_thread() && g_main_context_acquire(context)) {
    struct Release {
      GMainContext* context;
      ~Release() { g_main_context_release(context); }
    } release{context};
    return function();
  }
  using Task = std::packaged_task<R()>;
  auto task = std::make_shared<Task>(std::move(function));
  std::future<R> result = task->get_future();
  // An idle source of the default context: it never runs on this thread.
  auto* boxed = new std::shared_ptr<Task>(task);
  hand_to_main_loop(boxed);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        take_from_sender(data);
        (**static_cast<std::shared_ptr<Task>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::shared_ptr<Task>*>(data); });
  return result.get();
}

}  // namespace platform
