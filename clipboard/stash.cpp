/*
 * Keeps a copy of the pasteboard aside and puts it back later. set_stash reads the pasteboard into
 * an entry through snapshot; use_stash takes the entry out, turns it into contents with
 * contents_of and writes them. Neither locks, so callers sharing a stash between threads hold a
 * guard from ClipboardLock around the call.
 */
#include <iostream>
#include <thread>

#include "clipboard/clipboard.h"
#include "platform/main_loop.h"
#include "sorvane-common/base64.h"

namespace clipboard {

namespace {

constexpr std::string_view kFilePrefix = "file://";

ClipboardStashEntry entry_of(const char* type, const char* release_method, std::string data) {
  ClipboardStashEntry entry;
  entry.type = type;
  entry.release_method = release_method;
  entry.data = std::move(data);
  return entry;
}

// The snapshot of the pasteboard, first kind present wins.
ClipboardStashEntry snapshot(platform::Pasteboard& pasteboard) {
  const platform::PasteboardKinds kinds = pasteboard.available();
  if (kinds.files) {
    std::vector<std::string> files;
    // URIs of other schemes are dropped; when no file is left, the kinds below get their turn.
    for (std::string& uri : pasteboard.read_file_uris().value_or(std::vector<std::string>{})) {
      if (uri.starts_with(kFilePrefix)) files.push_back(std::move(uri));
    }
    if (!files.empty()) {
      auto entry = entry_of("file", "set_files_uris", files.back().substr(kFilePrefix.size()));
      entry.file_uris = std::move(files);
      return entry;
    }
  }
  if (kinds.image) {
    // An image that is announced but cannot be read falls through to rich text or plain text.
    if (auto png = pasteboard.read_png()) {
      return entry_of("image", "set_image", sorvane::base64_encode(*png));
    }
  }
  // RTF wins over HTML as the main data. The HTML and the plain text travel along so that the
  // write back can offer the same alternatives.
  if (kinds.rtf || kinds.html) {
    const std::optional<std::string> html = kinds.html ? pasteboard.read_html() : std::nullopt;
    ClipboardStashEntry entry = kinds.rtf ? entry_of("rtf", "set_rich_text", pasteboard.read_rtf().value_or(""))
                                          : entry_of("html", "set_html", html.value_or(""));
    if (kinds.rtf) entry.html = html;
    if (kinds.text) entry.text = pasteboard.read_text();
    return entry;
  }
  if (kinds.text) return entry_of("text", "set_text", pasteboard.read_text().value_or(""));
  return {};
}

// What writing `entry` back puts on the pasteboard; none when nothing.
sorvane::Result<std::optional<platform::PasteboardContents>> contents_of(const ClipboardStashEntry& entry) {
  platform::PasteboardContents contents;
  // The conditional yields a temporary string, which the const reference keeps alive to the end of
  // the function.
  const std::string& type = entry.type ? *entry.type : std::string();
  const std::string data = entry.data.value_or("");
  if (type == "text") {
    contents.text = data;
  } else if (type == "html") {
    contents.html = data;
    contents.text = entry.text;
  } else if (type == "rtf") {
    contents.rtf = data;
    contents.html = entry.html;
    contents.text = entry.text;
  } else if (type == "file") {
    contents.file_uris = entry.file_uris;
    if (contents.file_uris.empty()) contents.file_uris.push_back(std::string(kFilePrefix) + data);
  } else if (type == "image") {
    auto png = sorvane::base64_decode(data);
    if (!png) return sorvane::err("the stashed image is not Base64");
    contents.png = std::move(*png);
  } else {
    // An entry without a type, such as that of an empty stash, ends here, as does an unknown type.
    return std::optional<platform::PasteboardContents>{};
  }
  return std::optional<platform::PasteboardContents>{std::move(contents)};
}

}  // namespace

// Absent fields become null rather than being left out. The file list and the alternative html and
// text are not part of this JSON.
nlohmann::json ClipboardStashEntry::to_json() const {
  auto or_null = [](const std::optional<std::string>& value) { return value ? nlohmann::json(*value) : nullptr; };
  return {{"data", or_null(data)}, {"releaseMethod", or_null(release_method)}, {"type", or_null(type)}};
}

ClipboardLock::Guard ClipboardLock::lock() {
  // A thread that drives the main loop must not simply block: the holder of the lock may be
  // waiting for that loop to carry out its write. It therefore tries for 2 ms at a time and serves
  // the loop in between.
  std::unique_lock<std::timed_mutex> held(mutex_, std::defer_lock);
  if (!platform::drives_main_loop()) {
    held.lock();
    return Guard(std::move(held), stash_);
  }
  while (!held.try_lock_for(std::chrono::milliseconds(2))) platform::serve_main_loop();
  return Guard(std::move(held), stash_);
}

std::optional<ClipboardLock::Guard> ClipboardLock::try_lock() {
  std::unique_lock<std::timed_mutex> held(mutex_, std::try_to_lock);
  if (!held.owns_lock()) return std::nullopt;
  return Guard(std::move(held), stash_);
}

ClipboardLock& clipboard_lock() {
  static ClipboardLock lock;
  return lock;
}

void set_stash(ClipboardStash& stash, platform::Pasteboard& pasteboard) { stash.entry = snapshot(pasteboard); }

sorvane::Result<void> use_stash(ClipboardStash& stash, platform::Pasteboard& pasteboard, std::atomic<bool>& own_write) {
  // The stash is emptied before anything can fail, so an entry is used at most once and a failed
  // write does not bring it back.
  const ClipboardStashEntry entry = std::exchange(stash.entry, ClipboardStashEntry{});
  auto contents = contents_of(entry);
  if (!contents) return sorvane::err("use_stash write error: " + contents.error());
  if (!*contents) return sorvane::ok();  // nothing to write: the flag stays as it was
  // Raised before the write, so that a change noticed as soon as the write lands already finds it.
  // The old value is kept because a failed write may only take back a flag that this call raised.
  const bool was_set = own_write.exchange(true, std::memory_order_acq_rel);
  auto written = pasteboard.write(**contents);
  if (!written) {
    // No change is coming: a flag left set would drop the user's next copy.
    if (!was_set) own_write.store(false, std::memory_order_release);
    return sorvane::err("use_stash write error: " + written.error());
  }
  return sorvane::ok();
}

sorvane::Result<void> copy_text_with_pbcopy(std::string_view text, platform::Pasteboard& pasteboard) {
  return pasteboard.write_text(std::string(text));
}

void key_event_simulator(platform::SyntheticKeys& keys) {
  // Sends Ctrl+V. A failure goes to the error stream only; the caller is not told.
  if (auto sent = keys.send_chord({platform::kKeyV, platform::kKeyControl}); !sent) {
    std::cerr << "key_event_simulator: the paste keystroke was not sent: " << sent.error() << std::endl;
  }
}

}  // namespace clipboard
