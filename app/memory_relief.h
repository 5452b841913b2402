#pragma once
// Memory relief: a thread that gives memory back while the launcher is not in
// use. Every interval (120 s) a cycle runs:
//
//   1. nothing at all until the launcher page has mounted (ui_mounted);
//   2. item index garbage collection: the writer's lock is tried once; the
//      writer deletes the files no segment uses ("GC_ERR <error>" on standard
//      error when that fails);
//   3. while window "main" is visible, nothing more this cycle;
//   4. nothing more until the item index exists;
//   5. the web views' memory and disk caches are purged on the main thread;
//   6. the clipboard database, then the main database, release their spare
//      memory, each only when its lock is free at this moment;
//   7. the allocator returns free memory to the system;
//   8. the relief's cycle counter counts the cycle. While a media download runs, while the
//      counter is 9 or less or while the flag reloaded is set, the cycle
//      prints "[mem] WRK counter: <n>" and ends. Otherwise the launcher page
//      is reloaded, the counter goes back to 0 and the flag reloaded is set
//      (the launcher panel clears it when it stops being the key window).
//
// The thread never waits for a lock that user-facing work holds for long (the
// index writer, the database connections); it waits only for the downloads
// list's short lock and for the garbage collection itself.
//
// The item index and the media downloads reach the relief through the
// program Services' required hooks (runtime/memory_relief_hooks.h), which
// their owners bind at install; a cycle that reaches one that nothing bound
// stops the program.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

#include "mdb/shared_connection.h"
#include "platform/named_thread.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/window.h"
#include "runtime/cells.h"
#include "runtime/memory_relief_hooks.h"
#include "sorvane-common/result.h"
#include "window/window.h"

namespace app {

inline constexpr std::chrono::milliseconds kMemoryReliefInterval = std::chrono::seconds(120);
// The page is reloaded at the first quiet cycle whose count exceeds this.
inline constexpr std::uint8_t kQuietCyclesBeforeReload = 9;

// Everything a cycle reaches, replaceable in tests. The defaults are the
// program's own: APP_HANDLE, the hooks and the launcher flags of the
// program's Services, CLIPBOARD_DB and MAIN_DB.
struct MemoryReliefEnv {
  std::chrono::milliseconds interval = kMemoryReliefInterval;
  std::function<platform::shell::AppHandle*()> app;
  std::function<runtime::IndexRelief()> index_relief;
  std::function<std::size_t()> running_media_downloads;
  std::function<std::shared_ptr<mdb::SharedConnection>()> clipboard_db;
  std::function<std::shared_ptr<mdb::SharedConnection>()> main_db;
  // Called with the connection's lock held.
  std::function<void(mdb::Connection&)> release_db_memory;
  std::function<void()> release_allocator_memory;
  // Run on the main thread.
  std::function<void(platform::shell::AppHandle&)> purge_web_caches;
  std::function<void(platform::shell::Window&)> reload_page;
  // The launcher panel's flags: the relief waits for ui_mounted and sets and
  // reads reloaded.
  std::function<window::LauncherFlags&()> launcher_flags;
  // Relief cycles since the last page reload; wraps at 256. Written only by
  // the relief thread; shared by the copies of one relief's env.
  std::shared_ptr<std::atomic<std::uint8_t>> cycles = std::make_shared<std::atomic<std::uint8_t>>(0);

  MemoryReliefEnv();
};

// The thread's body: a cycle after every interval, until `stop` is requested
// (the program's own thread is never stopped).
void release_memory(const MemoryReliefEnv& env = {}, std::stop_token stop = {});

// One cycle (the steps above).
void run_memory_relief_cycle(const MemoryReliefEnv& env);

// Starts release_memory on an unnamed thread with the default stack (a thread
// that cannot start is fatal). The caller detaches it (dropping the handle
// does).
platform::Thread start_memory_relief(MemoryReliefEnv env = {});

// How long the allocator keeps freed memory before giving it back to the
// system. Its own default (25 ms) gave memory back between the steps of one
// piece of work (reading bookmarks, indexing them, committing, reloading the
// reader), and every page touched again cost a page fault: on this kind of
// machine most of a bookmark re-index. The relief cycle still gives back all
// free memory while the launcher is idle.
inline constexpr long kFreedMemoryHoldMs = 500;

// Sets that delay; called first thing at program start. It also has a
// thread that ends give its free pages back as it ends: the program ends
// threads all the time (the crawl's walkers and consumer, the index writer's
// workers at each commit, the start-up and extraction threads), and the pages
// an ended thread had freed otherwise stayed resident until another thread
// happened to take its memory over.
void hold_freed_memory_for_reuse();

// Main thread: asks the web views to drop their memory and disk caches.
// Failures print a "[wkwebview_purge]: " line on standard output, also when
// the removal fails later.
void purge_webkit_caches(platform::shell::AppHandle& app);

}  // namespace app
