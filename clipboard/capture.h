#pragma once
// Recording one pasteboard change in the clipboard history, and the
// operations the recording uses.
//
// capture_clipboard_change runs on the pasteboard watcher's thread. It waits
// (up to 5 further probes 250 ms apart) for the pasteboard to hold something,
// then records by kind: file references (one "file" row each, up to 100 per
// copy), else plain text (one "text" row, or the newest equal text row
// moved to the top), else an image (a PNG file in ".clipboard-images" and
// one "png" row). Rich text or HTML alone is not recorded.
//
// Locks are taken one at a time: the front application's name (to copy
// it), the settings (to copy a snapshot), then the history's connection,
// held from the duplicate test (or a file list's transaction) through the
// INSERT, the start of the background tasks and the pruning.
//
// The background tasks (link preview, favicon, text recognition) are
// started through the context and never waited for.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application_settings/application_settings.h"
#include "mdb/mdb.h"
#include "platform/pasteboard.h"
#include "runtime/cells.h"
#include "sorvane-common/result.h"

namespace clipboard {

using ImageSize = std::pair<std::uint32_t, std::uint32_t>;

struct CaptureContext {
  platform::Pasteboard* pasteboard = nullptr;  // the general pasteboard when null
  // Required: the clipboard history's database, the settings and the front
  // application's name.
  mdb::ConnectionCell* db = nullptr;
  application_settings::SettingsCell* settings = nullptr;
  runtime::TextCell* current_app = nullptr;
  // The ".clipboard-images" folder.
  std::filesystem::path images_dir;
  // The bundle identifier (here: the desktop-file id) of an application name.
  std::function<sorvane::Result<std::string>(const std::string& app_name)> app_bundle_id;
  // Whether the front tab's address of the application can be read, and
  // that address.
  std::function<bool(const std::string& app_name)> is_browser;
  std::function<std::optional<std::string>(const std::string& app_name)> active_tab_url;
  // Pixel size of an image file.
  std::function<sorvane::Result<ImageSize>(const std::filesystem::path&)> image_size;
  // The background tasks, started and not waited for.
  std::function<void(std::int64_t id, std::string text)> fetch_link_preview;
  std::function<void(std::int64_t id, std::string origin)> download_clipboard_favicon;
  std::function<void(std::int64_t id, std::filesystem::path image)> ocr_clipboard_image;
  // The probes' pause; std::this_thread::sleep_for when empty.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Milliseconds since the epoch; the system clock when empty.
  std::function<std::int64_t()> now_ms;
  std::ostream* out = nullptr;  // standard output when null
  std::ostream* err = nullptr;  // standard error when null
};

void capture_clipboard_change(const CaptureContext& context);

// The file_type of a copied file by its name's extension (lower-cased):
// "pdf", "gif", "image", "video", "audio" or "file".
std::string file_type_of(std::string_view path);

// The path of a "file://" address (percent-escapes decoded); anything else
// as it stands.
std::string path_of_file_uri(std::string_view uri);

// Keeps at most `limit` (at least 1) undeleted rows: the oldest unpinned
// rows above it are deleted, and the image files of deleted "png" rows are
// removed from `images_dir`. The caller holds the connection's lock.
void enforce_clipboard_limit(mdb::Connection& db, std::uint32_t limit, const std::filesystem::path& images_dir,
                             std::ostream& err);

// Gives row `id` the time `now_ms`. "UPDATE_RECOPY failed: " on `out` when
// that fails. The caller holds the connection's lock.
void bump_clipboard_item(mdb::Connection& db, std::int64_t id, std::int64_t now_ms, std::ostream& out,
                         std::ostream& err);

// The desktop-file id of the application whose desktop entry has this Name.
// The names are read once and read again only on a miss (at most once in
// `rescan_after`), so a copy costs no scan of the installed applications.
// Fails when no entry has the name.
class AppIdCache {
 public:
  using Scan = std::function<std::map<std::string, std::string>()>;
  using Clock = std::chrono::steady_clock;
  explicit AppIdCache(Scan scan, std::chrono::milliseconds rescan_after = std::chrono::seconds(10),
                      std::function<Clock::time_point()> now = Clock::now)
      : scan_(std::move(scan)), rescan_after_(rescan_after), now_(std::move(now)) {}
  sorvane::Result<std::string> lookup(const std::string& app_name);

 private:
  Scan scan_;
  std::chrono::milliseconds rescan_after_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::map<std::string, std::string> ids_;
  std::optional<Clock::time_point> scanned_at_;
};

// The program's look-up (the installed applications through GIO).
sorvane::Result<std::string> app_bundle_id(const std::string& app_name);

// The pixel size from the image file's header.
sorvane::Result<ImageSize> image_size_via_sips(const std::filesystem::path& path);

}  // namespace clipboard
