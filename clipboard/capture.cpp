/*
 * Turns a change of the clipboard into rows of ClipboardItems. The entry point waits for contents
 * to appear, then hands them to one branch: files, text or image. The text and image branches take
 * a copy of the settings, drop copies from excluded domains, and after an insert start the
 * follow-up hooks and prune old rows. The `uat` time orders the history, both when looking for a
 * repeated text and when choosing what to prune. A captured image also has a file on disk, which
 * is removed again when its row cannot be written.
 */
#include "clipboard/capture.h"

#include <algorithm>
#include <iostream>
#include <thread>
#include <vector>

#include "clipboard/clipboard.h"
#include "clipboard/url.h"
#include "platform/desktop_app_ids.h"
#include "platform/image_info.h"
#include "platform/shell/asset_protocol.h"
#include "runtime/context_streams.h"
#include "runtime/required.h"

namespace fs = std::filesystem;

namespace clipboard {
namespace {

// A copy of more files than this is dropped whole, not cut short: 100 files are recorded, 101
// leave no row.
constexpr std::size_t kMaxFilesPerCopy = 100;
// With the pause below, an empty clipboard is given up after 5 x 250 ms = 1.25 s, on top of the
// first look.
constexpr int kExtraProbes = 5;
constexpr std::chrono::milliseconds kProbePause{250};

std::int64_t now_of(const CaptureContext& c) {
  if (c.now_ms) return c.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Rich text or HTML alone counts as contents here and ends the waiting, although neither has a
// branch of its own later.
bool any(const platform::PasteboardKinds& k) { return k.files || k.image || k.rtf || k.html || k.text; }

// Unicode White_Space, on UTF-8.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  // Returns the length in bytes of the white-space character at `i`, or 0 when there is none. `i`
  // must be inside `s`, since this byte is read unchecked.
  const auto b = static_cast<unsigned char>(s[i]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  // `substr` stops at the end of the text, so a sequence cut off there compares unequal instead of
  // being read past the end.
  auto starts = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
  if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") || starts("\xE2\x80\xAF") ||
      starts("\xE2\x81\x9F") || starts("\xE3\x80\x80")) {
    return 3;
  }
  if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      static_cast<unsigned char>(s[i + 2]) >= 0x80 && static_cast<unsigned char>(s[i + 2]) <= 0x8A) {
    return 3;  // U+2000 to U+200A
  }
  return 0;
}

// Steps by whole characters: a space followed by U+3000 advances by 1 and then 3 bytes. Empty text
// yields true, which is how capture_text also drops a copy without text.
bool only_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = white_space_at(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

struct Source {
  std::string name;
  std::string app_id;
};

// A failed id lookup is not an error: the row keeps the application's name and gets "app_unknown"
// as its id.
Source source_of(const CaptureContext& c) {
  Source source{runtime::required(c.current_app, "current_app").get(), "app_unknown"};
  auto id = c.app_bundle_id ? c.app_bundle_id(source.name) : app_bundle_id(source.name);
  if (id) source.app_id = std::move(*id);
  return source;
}

// The context's function takes precedence over the real reader. A failure becomes nullopt, so an
// unreadable image is still recorded, with its size left NULL.
std::optional<ImageSize> size_of(const CaptureContext& c, const fs::path& path) {
  auto size = c.image_size ? c.image_size(path) : image_size_via_sips(path);
  if (!size) return std::nullopt;
  return *size;
}

// Fills two neighbouring parameters, width at `width_index` and height right after it, so the SQL
// must keep the two columns together in that order.
void bind_size(mdb::Statement& s, int width_index, const std::optional<ImageSize>& size) {
  if (size) {
    (void)s.bind_int(width_index, size->first);
    (void)s.bind_int(width_index + 1, size->second);
  } else {
    (void)s.bind_null(width_index);
    (void)s.bind_null(width_index + 1);
  }
}

// The origin of the browser page the copy came from, looked up only with
// favicons on; nullopt also when there is none.
std::optional<std::string> page_origin(const CaptureContext& c, const Source& source,
                                       const application_settings::ApplicationSettings& settings) {
  // The checks run from left to right, so with favicons off the browser is not asked for anything.
  if (!settings.faviconFetching || !c.is_browser || !c.active_tab_url || !c.is_browser(source.name)) {
    return std::nullopt;
  }
  auto url = c.active_tab_url(source.name);
  if (!url) return std::nullopt;
  return domain_from_url(*url);
}

// The settings copy the text and image branches work from; waits for the
// lock. None before start-up has stored them: then nothing is recorded.
std::optional<application_settings::ApplicationSettings> settings_snapshot(const CaptureContext& c) {
  auto& cell = runtime::required(c.settings, "settings");
  auto snapshot = cell.snapshot();
  if (!snapshot) {
    runtime::err_of(c) << "CLIPB_ERR_3: Failed to acquire lock" << std::endl;
    return std::nullopt;
  }
  return std::move(*snapshot);
}

// May return null, in which case callers record nothing. The returned pointer shares ownership, so
// callers keep it in a local declared before the lock, which is then released first.
std::shared_ptr<mdb::SharedConnection> capture_connection(const CaptureContext& c) {
  return runtime::required(c.db, "db").get();
}

void capture_files(const CaptureContext& c) {
  auto uris = (c.pasteboard ? *c.pasteboard : platform::general_pasteboard()).read_file_uris();
  if (!uris || uris->empty()) return;
  if (uris->size() > kMaxFilesPerCopy) {
    runtime::out_of(c) << "-- File limit" << std::endl;
    return;
  }
  std::vector<std::string> paths;
  for (const std::string& uri : *uris) paths.push_back(path_of_file_uri(uri));

  // Taken once, so all files of one copy carry the same time.
  const std::int64_t uat = now_of(c);
  const Source source = source_of(c);
  auto shared = capture_connection(c);
  if (!shared) return;
  auto db = shared->lock();
  std::ostream& err = runtime::err_of(c);
  // The count only: the paths are the user's own business.
  err << "Clipboard file copy: " << paths.size() << (paths.size() == 1 ? " file" : " files") << std::endl;

  // One transaction covers the whole copy. A failing insert is reported and the loop goes on, so
  // the commit keeps the files that did succeed.
  if (auto begun = db->execute("BEGIN DEFERRED"); !begun) {
    err << "Failed to start transaction: " << begun.error().message << std::endl;
    return;
  }
  auto insert = db->prepare(
      "INSERT INTO ClipboardItems (source, source_app_id, file_width, file_height, type, file_path, file_type, uat) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) {
    err << "Failed to prepare INSERT statement: " << insert.error().message << std::endl;
    (void)db->execute("ROLLBACK");
    return;
  }
  for (const std::string& path : paths) {
    const std::string type = file_type_of(path);
    // Just images are measured; for other types both size columns become NULL.
    const auto size = type == "image" ? size_of(c, path) : std::nullopt;
    // The statement is reused for each file, and one that has run must be reset before it is bound
    // again.
    insert->reset();
    (void)insert->bind_text(1, source.name);
    (void)insert->bind_text(2, source.app_id);
    bind_size(*insert, 3, size);
    (void)insert->bind_text(5, "file");
    (void)insert->bind_text(6, path);
    (void)insert->bind_text(7, type);
    (void)insert->bind_int(8, uat);
    if (auto ran = insert->run(); !ran)
      err << "Failed to insert file " << path << ": " << ran.error().message << std::endl;
  }
  if (auto committed = db->execute("COMMIT"); !committed) {
    err << "Failed to commit transaction: " << committed.error().message << std::endl;
    (void)db->execute("ROLLBACK");
  }
}

// A history length of 0 means no limit, not an empty history. The caller must already hold the
// database lock, as the connection is passed in unlocked form.
void prune(const CaptureContext& c, mdb::Connection& db, const application_settings::ApplicationSettings& s) {
  if (s.cbHistoryLength != 0) enforce_clipboard_limit(db, s.cbHistoryLength, c.images_dir, runtime::err_of(c));
}

// Looks for the same text among recent rows before inserting. A match merely gets a new time, so
// its stored rich text, source and domain stay as they were and no hook is started.
void capture_text(const CaptureContext& c, platform::Pasteboard& pasteboard, bool has_html) {
  const std::string text = pasteboard.read_text().value_or("");
  std::optional<std::string> rich;
  if (has_html) rich = pasteboard.read_html().value_or("");
  if (only_white_space(text)) return;

  const Source source = source_of(c);
  const std::int64_t uat = now_of(c);
  const bool link = is_link_text(text);
  const auto settings = settings_snapshot(c);
  if (!settings) return;
  const auto origin = page_origin(c, source, *settings);
  // Checked before the database is touched, so a copy from an excluded domain neither adds a row
  // nor moves an old one up.
  if (is_domain_excluded(origin, *settings)) return;

  auto shared = capture_connection(c);
  if (!shared) return;
  auto db = shared->lock();
  std::ostream& err = runtime::err_of(c);

  // Bounds the work of the search. Rows of 50000 characters or more are left out, so such a text
  // copied twice gets two rows, as does one whose earlier row lies beyond the 25 newest.
  auto recent = db->prepare(
      "SELECT id, content FROM ClipboardItems WHERE type = 'text' AND LENGTH(content) < 50000 "
      "ORDER BY uat DESC LIMIT 25");
  if (!recent) {
    err << "Failed to prepare SELECT statement: " << recent.error().message << std::endl;
    return;
  }
  std::optional<std::int64_t> equal_row;
  for (bool first = true;; first = false) {
    // A failed step gives up the whole capture, even after a match was found; an unreadable column
    // further down skips just that row.
    auto more = recent->step();
    if (!more) {
      err << (first ? "Failed to execute SELECT query: " : "Error fetching next row: ") << more.error().message
          << std::endl;
      return;
    }
    if (!*more) break;
    const mdb::Row row = recent->row();
    auto id = row.get_int("id");
    if (!id) {
      err << "Error getting id of row: " << id.error().message << std::endl;
      continue;
    }
    auto content = row.get_text("content");
    if (!content) {
      err << "Error getting content from row: " << content.error().message << std::endl;
      continue;
    }
    // Rows come newest first, so keeping the first match picks the most recent one.
    if (!equal_row && *content == text) equal_row = *id;
  }
  if (equal_row) {
    bump_clipboard_item(*db, *equal_row, uat, runtime::out_of(c), err);
    return;
  }

  auto insert = db->prepare(
      "INSERT INTO ClipboardItems (content, rich_text_content, source, source_app_id, domain, type, link, uat) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) {
    err << "Failed to prepare INSERT statement: " << insert.error().message << std::endl;
    return;
  }
  (void)insert->bind_text(1, text);
  (void)insert->bind_optional_text(2, rich);
  (void)insert->bind_text(3, source.name);
  (void)insert->bind_text(4, source.app_id);
  (void)insert->bind_optional_text(5, origin);
  (void)insert->bind_text(6, "text");
  (void)insert->bind_int(7, link ? 1 : 0);
  (void)insert->bind_int(8, uat);
  if (auto ran = insert->run(); !ran) {
    err << "CB_TEXT_ERR_A: " << ran.error().message << std::endl;
    return;
  }
  // Read while the lock is still held, so no other user of the connection can insert in between
  // and change the id.
  const std::int64_t id = db->last_insert_rowid();
  // The hooks are called with the database lock still held, so slow work done directly in them
  // keeps other users of the connection waiting.
  if (link && settings->clipboardLinkPreviews && c.fetch_link_preview) c.fetch_link_preview(id, text);
  if (origin && c.download_clipboard_favicon) c.download_clipboard_favicon(id, *origin);
  prune(c, *db, *settings);
}

// Undoes store_clipboard_image when no row will refer to the file. A failed removal is only
// reported, since the capture is being abandoned anyway.
void forget_image(const CaptureContext& c, const fs::path& path) {
  if (auto removed = remove_clipboard_image(c.images_dir, path); !removed)
    runtime::err_of(c) << removed.error() << std::endl;
}

// Writes the image file first and the row second, because the row needs the path and the size is
// measured from the stored file. From the moment the file exists, each early return has to go
// through forget_image, or the file would stay behind without a row.
void capture_image(const CaptureContext& c, platform::Pasteboard& pasteboard) {
  std::ostream& err = runtime::err_of(c);
  auto png = pasteboard.read_png();
  if (!png) {
    err << "CB_IMAGE_ERR: the image cannot be read" << std::endl;
    return;
  }
  const std::int64_t uat = now_of(c);
  const Source source = source_of(c);
  const auto settings = settings_snapshot(c);
  if (!settings) return;
  const auto origin = page_origin(c, source, *settings);
  // Like the settings check, this comes before the file is stored, so an excluded copy leaves
  // nothing on disk.
  if (is_domain_excluded(origin, *settings)) return;

  auto stored = store_clipboard_image(c.images_dir, uat, *png);
  if (!stored) {
    err << "Failed to save clipboard image: " << stored.error() << std::endl;
    return;
  }
  const fs::path path = *stored;
  auto shared = capture_connection(c);
  if (!shared) {
    forget_image(c, path);
    return;
  }
  auto db = shared->lock();
  const auto size = size_of(c, path);
  auto insert = db->prepare(
      "INSERT INTO ClipboardItems (type, file_width, file_height, source, source_app_id, file_path, domain, "
      "file_type, uat) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) {
    err << "Failed to prepare INSERT statement: " << insert.error().message << std::endl;
    forget_image(c, path);
    return;
  }
  (void)insert->bind_text(1, "png");
  bind_size(*insert, 2, size);
  (void)insert->bind_text(4, source.name);
  (void)insert->bind_text(5, source.app_id);
  (void)insert->bind_text(6, path.string());
  (void)insert->bind_optional_text(7, origin);
  (void)insert->bind_text(8, "image");
  (void)insert->bind_int(9, uat);
  if (auto ran = insert->run(); !ran) {
    err << "CB_IMG_ERR_A: " << ran.error().message << std::endl;
    forget_image(c, path);
    return;
  }
  const std::int64_t id = db->last_insert_rowid();
  if (c.ocr_clipboard_image) c.ocr_clipboard_image(id, path);
  if (origin && c.download_clipboard_favicon) c.download_clipboard_favicon(id, *origin);
  prune(c, *db, *settings);
}

}  // namespace

// Contents may show up a little after the change is noticed, hence the repeated looks. When
// several kinds are offered, the order of the branches decides: files win over text and text over
// image, so a copy with both text and a picture is recorded as text.
void capture_clipboard_change(const CaptureContext& c) {
  platform::Pasteboard& pasteboard = c.pasteboard ? *c.pasteboard : platform::general_pasteboard();
  bool present = any(pasteboard.available());
  for (int probe = 0; !present && probe < kExtraProbes; ++probe) {
    if (c.sleep) {
      c.sleep(kProbePause);
    } else {
      std::this_thread::sleep_for(kProbePause);
    }
    present = any(pasteboard.available());
  }
  if (!present) {
    runtime::out_of(c) << "CB_FALSE_POSITIVE_ERR" << std::endl;
    return;
  }
  // Asked again after the waiting, so the choice rests on what is offered now. If nothing matches
  // any more, or just rich text or HTML is there, no row is written.
  const platform::PasteboardKinds kinds = pasteboard.available();
  if (kinds.files) {
    capture_files(c);
  } else if (kinds.text) {
    capture_text(c, pasteboard, kinds.html);
  } else if (kinds.image) {
    capture_image(c, pasteboard);
  }
}

// Goes by the extension alone and does not open the file. "/a/Photo.JPG" gives "image";
// "/a.d/README" gives "file", because dots in folder names are cut off first; ".png" gives "file",
// because a leading dot marks a hidden name, not an extension.
std::string file_type_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "file";
  std::string ext(name.substr(dot + 1));
  // The parameter is `unsigned char` because `std::tolower` is undefined for negative values,
  // which bytes above 0x7F can be as plain `char`.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {"pdf", "pdf"},    {"gif", "gif"},    {"png", "image"}, {"jpg", "image"},  {"jpeg", "image"},
      {"webp", "image"}, {"avif", "image"}, {"mp4", "video"}, {"mov", "video"},  {"flv", "video"},
      {"mpg", "video"},  {"m4v", "video"},  {"avi", "video"}, {"mpeg", "video"}, {"mp3", "audio"},
      {"m4a", "audio"},  {"aac", "audio"},  {"ogg", "audio"}, {"wav", "audio"}};
  const auto found = kTypes.find(ext);
  return found == kTypes.end() ? "file" : found->second;
}

// Removes the oldest unpinned rows until the limit is met. Pinned rows count towards the total but
// are not removed: with a limit of 100 and 103 rows the excess is 3, and if just two are unpinned,
// 101 remain.
void enforce_clipboard_limit(mdb::Connection& db, std::uint32_t limit, const fs::path& images_dir, std::ostream& err) {
  auto count = db.prepare("SELECT COUNT(*) FROM ClipboardItems WHERE deleted = 0");
  if (!count) {
    err << "Failed to count clipboard items: " << count.error().message << std::endl;
    return;
  }
  auto counted = count->step();
  if (!counted || !*counted) {
    err << "Failed to count clipboard items: " << (counted ? "no row" : counted.error().message) << std::endl;
    return;
  }
  const std::int64_t total = count->row().column_int(0);
  if (total <= static_cast<std::int64_t>(limit)) return;
  const std::int64_t excess = total - limit;

  // The image files of the rows about to go, read before they go: only a
  // "png" row owns its file (a "file" row names the user's own file).
  std::vector<fs::path> images;
  // The inner query must stay the same as in the DELETE below, or files would be collected for
  // rows that are kept.
  auto owned = db.prepare(
      "SELECT file_path FROM ClipboardItems WHERE type = 'png' AND file_path IS NOT NULL AND id IN "
      "(SELECT id FROM ClipboardItems WHERE deleted = 0 AND pinned = 0 ORDER BY uat ASC LIMIT ?)");
  if (owned && owned->bind_int(1, excess)) {
    for (auto more = owned->step(); more && *more; more = owned->step())
      images.emplace_back(owned->row().column_text(0));
  }
  auto remove = db.prepare(
      "DELETE FROM ClipboardItems WHERE id IN (SELECT id FROM ClipboardItems WHERE deleted = 0 AND pinned = 0 "
      "ORDER BY uat ASC LIMIT ?)");
  if (!remove) {
    err << "Failed to enforce clipboard limit: " << remove.error().message << std::endl;
    return;
  }
  (void)remove->bind_int(1, excess);
  if (auto ran = remove->run(); !ran) {
    err << "Failed to enforce clipboard limit: " << ran.error().message << std::endl;
    return;
  }
  // Files go after the rows: had the DELETE failed, the function would have returned above and the
  // kept rows would still have their images.
  for (const fs::path& image : images) {
    if (auto removed = remove_clipboard_image(images_dir, image); !removed) err << removed.error() << std::endl;
  }
}

// Moves an existing row to the top of the history by giving it a new `uat`, which also makes it
// one of the last to be pruned.
void bump_clipboard_item(mdb::Connection& db, std::int64_t id, std::int64_t now_ms, std::ostream& out,
                         std::ostream& err) {
  auto bump = db.prepare("UPDATE ClipboardItems SET uat = ? WHERE id = ?");
  if (!bump) {
    err << "Failed to prepare UPDATE_RECOPY: " << bump.error().message << std::endl;
    return;
  }
  (void)bump->bind_int(1, now_ms);
  (void)bump->bind_int(2, id);
  if (auto ran = bump->run(); !ran) out << "UPDATE_RECOPY failed: " << ran.error().message << std::endl;
}

// A known name is answered from the map without a scan. An unknown one triggers a scan if there
// has been none yet or the last is at least `rescan_after_` old; otherwise it fails at once, so
// repeated misses stay cheap. The lock is held during the scan, so concurrent callers wait for its
// result instead of scanning too.
sorvane::Result<std::string> AppIdCache::lookup(const std::string& app_name) {
  std::lock_guard lock(mutex_);
  auto found = ids_.find(app_name);
  if (found == ids_.end()) {
    const auto now = now_();
    if (!scanned_at_ || now - *scanned_at_ >= rescan_after_) {
      ids_ = scan_();
      scanned_at_ = now;
      // Replacing the map invalidates the earlier iterator, so the name must be looked up afresh.
      found = ids_.find(app_name);
    }
  }
  if (found == ids_.end()) return sorvane::err("no application is named " + app_name);
  return found->second;
}

sorvane::Result<std::string> app_bundle_id(const std::string& app_name) {
  // One cache serves the whole process, created on the first call.
  static AppIdCache cache(platform::desktop_app_ids_by_name);
  return cache.lookup(app_name);
}

sorvane::Result<ImageSize> image_size_via_sips(const fs::path& path) { return platform::image_file_size(path); }

std::string path_of_file_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) return std::string(uri);
  uri.remove_prefix(kScheme.size());
  if (uri.starts_with("localhost/")) uri.remove_prefix(std::string_view("localhost").size());
  return platform::shell::percent_decode(uri);
}

}  // namespace clipboard
