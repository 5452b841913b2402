#pragma once
// The clipboard history's process state and the pasteboard stash that the
// program's own writes to the pasteboard go around.
//
//   ClipboardState  what the clipboard keeps for the process's life, made
//        by its install and handed to its contexts (the members below)
//   ClipboardLock  the one lock of the stash: a snapshot of the pasteboard
//        taken before the program writes (set_stash) and written back after
//        (use_stash), and the selection the instant-send shortcut copied.
//
// Other subsystems read web addresses through its URL parser
// (clipboard/url.h) and ask the favicon look-up service through
// get_favicon_from_domain_v2 (clipboard/enrichment.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "clipboard/enrichment.h"
#include "clipboard/url.h"
#include "mdb/mdb.h"
#include "platform/pasteboard.h"
#include "platform/synthetic_keys.h"
#include "runtime/cells.h"
#include "runtime/services.h"
#include "sorvane-common/json_read.h"
#include "sorvane-common/result.h"

namespace clipboard {

// One entry of the clipboard history: a row of ClipboardItems, and the JSON
// object that carries it to the pages and back. The column file_path
// travels under the key "path" (both readers also take "file_path"); the
// column webpage has no field and is skipped.
struct ClipboardItem {
  std::int64_t id = 0;
  std::optional<std::string> content;
  std::optional<std::string> rich_text_content;
  std::optional<std::string> ocr_text;
  std::optional<std::string> name;
  std::optional<std::string> source;
  std::optional<std::string> source_app_id;
  std::optional<std::string> domain;
  bool link = false;
  std::optional<std::string> syntax;
  std::string type;  // "text", "file" or "png"
  bool pinned = false;
  bool deleted = false;
  bool link_resolved = false;
  std::int64_t uat = 0;  // milliseconds since the epoch
  std::optional<std::string> file_type;
  std::optional<std::string> path;
  std::optional<std::string> og_desc;
  std::optional<std::string> og_image;
  std::optional<std::string> og_title;
  std::optional<std::string> favicon;
  std::optional<std::uint32_t> file_width;
  std::optional<std::uint32_t> file_height;
  std::optional<std::int64_t> category_id;

  bool operator==(const ClipboardItem&) const = default;

  // All 24 keys, absent values as null, keys in byte order.
  nlohmann::json serialize() const;
  // An object (unknown keys ignored) or an array of the 24 values in field
  // order; the error text is the one the pages see.
  static sorvane::Result<ClipboardItem> deserialize(const nlohmann::json& value);
};
// The record reader behind deserialize (and behind command arguments).
sorvane::Result<void> read_json(sorvane::JsonReader& reader, ClipboardItem& item);

// A result row of a query over ClipboardItems, matched by column name.
sorvane::Result<ClipboardItem> clipboard_item_from_row(const mdb::Row& row);

// An instant behind its own mutex.
class ArmingTime {
 public:
  using Clock = std::chrono::steady_clock;
  void record(Clock::time_point when = Clock::now()) {
    std::lock_guard lock(mutex_);
    when_ = when;
  }
  std::optional<Clock::time_point> get() const {
    std::lock_guard lock(mutex_);
    return when_;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    when_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> when_;
};

// What the clipboard keeps for the process's life: made by its install
// (runtime::OwnedState), kept by the Services, handed to its contexts; the
// shortcut handler and the launcher panel reach it through clipboard_state.
struct ClipboardState {
  // Set just before the program writes to the pasteboard on its own behalf;
  // the pasteboard watcher swaps it back to false at the next change it sees
  // and leaves that change out of the history. The shortcut thread also
  // clears it when the user presses the copy modifier. Release stores, one
  // exchange to clear.
  std::atomic<bool> ignore_next_change{false};
  // Set when the instant-send shortcut fires; the watcher consumes it at the
  // next change. Acquire loads.
  std::atomic<bool> instant_send_armed{false};
  // When the instant-send shortcut last fired (none before); the copy it
  // causes must arrive within 500 ms of it.
  ArmingTime instant_send_armed_at;
  // Copies are recorded while it is set; true at start, false when the
  // setting clipboardHistoryEnabled is off.
  std::atomic<bool> history_on{true};
  // The searchId of the newest history search request (0 at start). The
  // command writes it before it starts the task; a task whose id is no
  // longer the newest drops its work. Relaxed accesses: a stale read only
  // means a result that is thrown away or sent.
  std::atomic<std::uint64_t> latest_search_id{0};
  // The front application's name ("unknown" until its watcher reports): the
  // copies' source here, the launcher's app triggers and the menu items
  // elsewhere. The front-application watcher (the built-ins) and the start's
  // probe (the realms) write it; every reader and writer sits above the
  // clipboard and reaches it through clipboard_state().
  runtime::TextCell front_app;
};

// The state of the clipboard installed into `services`.
ClipboardState& clipboard_state(runtime::Services& services);

// One saved pasteboard entry. `type`, `release_method` and `data` are the
// entry as it is reported ({"data", "releaseMethod", "type"}):
//
//   type     releaseMethod    data
//   "file"   "set_files_uris" the last file address, "file://" removed
//   "image"  "set_image"      the image as PNG, in Base64
//   "rtf"    "set_rich_text"  the RTF text
//   "html"   "set_html"       the HTML text
//   "text"   "set_text"       the plain text
//   none     none             none (the pasteboard held none of these)
//
// Restoring also puts back what came with it: every file of a list, and the
// HTML and plain text offered beside RTF or HTML.
struct ClipboardStashEntry {
  std::optional<std::string> type;
  std::optional<std::string> release_method;
  std::optional<std::string> data;
  std::vector<std::string> file_uris;
  std::optional<std::string> html;
  std::optional<std::string> text;

  nlohmann::json to_json() const;
  bool empty() const { return !type.has_value(); }
};

struct ClipboardStash {
  ClipboardStashEntry entry;
  // {"type": "text", "data": <selection>} once the instant-send shortcut
  // has copied a selection.
  nlohmann::json selection = {{"data", ""}, {"type", nullptr}};
};

// The stash behind its mutex. The lock lives as long as the process (it
// exists from the start, so no use can come before its creation).
class ClipboardLock {
 public:
  class Guard {
   public:
    ClipboardStash& stash() { return *stash_; }

   private:
    friend class ClipboardLock;
    Guard(std::unique_lock<std::timed_mutex> lock, ClipboardStash& stash) : lock_(std::move(lock)), stash_(&stash) {}
    std::unique_lock<std::timed_mutex> lock_;
    ClipboardStash* stash_;
  };

  // Waits as long as it takes. On the thread that runs the main loop it
  // keeps serving the loop while it waits: the holder may be waiting for the
  // main loop to reach the pasteboard.
  Guard lock();
  std::optional<Guard> try_lock();

 private:
  std::timed_mutex mutex_;
  ClipboardStash stash_;
};
ClipboardLock& clipboard_lock();

// Replaces the stash's entry with a snapshot of the pasteboard: files, else
// an image, else RTF, else HTML, else plain text, else the empty entry.
// Called with the lock held; never fails (an image that cannot be read is
// passed over for the next kind).
void set_stash(ClipboardStash& stash, platform::Pasteboard& pasteboard = platform::general_pasteboard());

// Writes the stash's entry back, each kind as itself, and empties the entry.
// `own_write` (ClipboardState::ignore_next_change) is set just before a
// write and taken back when nothing is written or the write fails. Called
// with the lock held.
sorvane::Result<void> use_stash(ClipboardStash& stash, platform::Pasteboard& pasteboard, std::atomic<bool>& own_write);

// Puts `text` on the pasteboard as plain text. Leaves
// ClipboardState::ignore_next_change alone: the watcher records it like any copy
// unless the caller set the flag.
sorvane::Result<void> copy_text_with_pbcopy(std::string_view text,
                                            platform::Pasteboard& pasteboard = platform::general_pasteboard());

// The paste keystroke: Control+V to the focused window. A failure is only
// reported on standard error.
void key_event_simulator(platform::SyntheticKeys& keys = platform::synthetic_keys());

// Copied images are kept as "<uat>.png" in the application-data folder's
// ".clipboard-images" (0700), each readable and writable by the user alone
// (0600): the history beside them is encrypted, they are not.
inline constexpr std::string_view kClipboardImagesFolder = ".clipboard-images";
sorvane::Result<std::filesystem::path> store_clipboard_image(const std::filesystem::path& images_dir, std::int64_t uat,
                                                             std::string_view png);
// The one remover of a row's image file: refuses any path that does not name
// a file directly in `images_dir` (links in the path resolved; a link in the
// folder is removed itself, not its target). A file already gone is fine.
sorvane::Result<void> remove_clipboard_image(const std::filesystem::path& images_dir,
                                             const std::filesystem::path& path);

// Binds the clipboard commands.
void install_clipboard(runtime::Services& services);

// The address of the first icon the favicon look-up service knows for
// `origin` ("https://example.com"); none when it knows none or does not
// answer (a line on standard error then says why). `service` is the
// service's base address; none: the program's. Blocks up to curl's limit of
// 10 seconds: run it off the main thread.
std::optional<std::string> get_favicon_from_domain_v2(const std::string& origin,
                                                      const std::optional<std::string>& service = std::nullopt);

// The front browser tab, as the integrations read it: whether the
// application so named is a browser whose tab address can be read, and that
// address (none when the browser gives none).
struct BrowserTabs {
  std::function<bool(const std::string& app_name)> is_browser;
  std::function<std::optional<std::string>(const std::string& app_name)> active_tab_url;
};

// The pasteboard watcher's thread body as the program runs it: the general
// pasteboard, the settings, the history database, the enrichment on the
// task pool, and the instant-send hand-over to window "main" followed by
// the launcher's placement. Never returns.
std::function<void()> program_clipboard_watcher(runtime::Services& services, BrowserTabs browsers);

}  // namespace clipboard
