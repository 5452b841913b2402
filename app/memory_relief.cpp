#include "app/memory_relief.h"

#include <mimalloc.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <utility>

#include "runtime/app_handle_cell.h"
#include "runtime/fatal.h"
#include "runtime/services.h"
#include "runtime/renderer_action.h"
#include "runtime/thread_start.h"
#include "mdb/databases.h"
#include "mdb/sqlite.h"
#include "platform/web_view_relief.h"

namespace app {
namespace {

// The program's Services; stops when the setup has not built them.
runtime::Services& program_services_or_stop() {
  auto* services = runtime::program_services();
  if (!services) runtime::fatal("the memory relief runs before the program's services exist");
  return *services;
}

const runtime::MemoryReliefHooks& program_hooks() { return program_services_or_stop().memory_relief; }

void collect_index_garbage(const runtime::IndexRelief& index) {
  if (!index.try_lock_writer || !index.unlock_writer || !index.remove_unused_files) return;
  if (!index.try_lock_writer()) return;  // busy: next cycle
  auto removed = index.remove_unused_files();
  index.unlock_writer();
  if (!removed) std::cerr << "GC_ERR " << removed.error() << '\n' << std::flush;
}

void release_database(const std::function<std::shared_ptr<mdb::SharedConnection>()>& cell,
                      const std::function<void(mdb::Connection&)>& release) {
  auto connection = cell ? cell() : nullptr;
  if (!connection) return;
  if (auto guard = connection->try_lock()) release(guard->connection());  // busy: skipped this cycle
}

}  // namespace

MemoryReliefEnv::MemoryReliefEnv()
    : app([] { return runtime::app_handle(); }),
      index_relief([] { return program_hooks().index.get(); }),
      running_media_downloads([] { return program_hooks().running_media_downloads.get()(); }),
      clipboard_db([] { return mdb::CLIPBOARD_DB.get(); }),
      main_db([] { return mdb::MAIN_DB.get(); }),
      // The result code says how much was freed; nothing depends on it.
      release_db_memory([](mdb::Connection& c) { sqlite3_db_release_memory(c.raw()); }),
      release_allocator_memory([] { mi_collect(true); }),
      purge_web_caches(purge_webkit_caches),
      // A page that cannot be reloaded is simply not reloaded.
      reload_page([](platform::shell::Window& w) { (void)platform::reload_web_view(w); }),
      launcher_flags([]() -> window::LauncherFlags& { return window::launcher_flags(program_services_or_stop()); }) {}

void hold_freed_memory_for_reuse() {
  mi_option_set(mi_option_decommit_delay, kFreedMemoryHoldMs);
  mi_option_enable(mi_option_abandoned_page_decommit);
}

void run_memory_relief_cycle(const MemoryReliefEnv& env) {
  window::LauncherFlags& flags = env.launcher_flags();
  if (!flags.ui_mounted.load(std::memory_order_acquire)) return;
  const runtime::IndexRelief index = env.index_relief();

  collect_index_garbage(index);

  // Windows report their visibility to the shell as it changes, so reading it
  // here needs no round trip through the main thread.
  platform::shell::AppHandle* app = env.app ? env.app() : nullptr;
  if (app) {
    auto main = app->window(runtime::kMainWindow);
    if (main && main->is_visible()) return;
  }

  if (!index.item_index_set || !index.item_index_set()) return;

  if (!app) {
    std::cout << "[wkwebview_purge]: app_handle not initialized\n" << std::flush;
  } else if (env.purge_web_caches) {
    // Not waited for.
    if (app->on_main_thread()) {
      env.purge_web_caches(*app);
    } else {
      app->post_to_main([app, purge = env.purge_web_caches] { purge(*app); });
    }
  }

  if (env.release_db_memory) {
    release_database(env.clipboard_db, env.release_db_memory);
    release_database(env.main_db, env.release_db_memory);
  }
  if (env.release_allocator_memory) env.release_allocator_memory();

  const std::size_t downloads = env.running_media_downloads();
  // uint8_t arithmetic wraps: 255 + 1 is 0.
  const std::uint8_t n = static_cast<std::uint8_t>(env.cycles->fetch_add(1, std::memory_order_acq_rel) + 1);
  if (downloads > 0 || n <= kQuietCyclesBeforeReload || flags.reloaded.load(std::memory_order_acquire)) {
    std::cout << "[mem] WRK counter: " << static_cast<unsigned>(n) << '\n' << std::flush;
    return;
  }

  // Every window of the shell has its web view, so finding the window is
  // finding the view.
  if (!app) return;
  auto main = app->window(runtime::kMainWindow);
  if (!main) return;
  if (env.reload_page) app->post_to_main([main, reload = env.reload_page] { reload(*main); });
  env.cycles->store(0, std::memory_order_release);
  flags.reloaded.store(true, std::memory_order_release);
}

void release_memory(const MemoryReliefEnv& env, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  while (true) {
    {
      std::unique_lock lock(mutex);
      // Returns early only when a stop is requested.
      wake.wait_for(lock, stop, env.interval, [] { return false; });
    }
    if (stop.stop_requested()) return;
    run_memory_relief_cycle(env);
  }
}

platform::Thread start_memory_relief(MemoryReliefEnv env) {
  return runtime::spawn_thread({}, [env = std::move(env)] { release_memory(env); });
}

void purge_webkit_caches(platform::shell::AppHandle& app) {
  auto started = platform::purge_web_caches(app, [](sorvane::Result<void> done) {
    if (!done) std::cout << "[wkwebview_purge]: " << done.error() << '\n' << std::flush;
  });
  if (!started) std::cout << "[wkwebview_purge]: " << started.error() << '\n' << std::flush;
}

}  // namespace app
