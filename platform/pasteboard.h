#pragma once
// The general pasteboard: the desktop's clipboard (the CLIPBOARD selection
// of the default display, through GTK).
//
// Contents are offered and read as these kinds (X selection targets):
//
//   text     UTF8_STRING (and GTK's other text targets)
//   html     text/html
//   rtf      text/rtf
//   files    text/uri-list, one "file://" address per line
//   image    image/png (image/tiff is read too and turned into PNG)
//
// change_count() counts changes of the clipboard's owner (GTK's
// owner-change notices, this program's own writes included); reading it is
// one atomic load without a trip to the X server, so a watcher may poll it.
//
// clear() makes the program the clipboard's owner with nothing on offer, so
// a paste anywhere finds no content, whoever owned the clipboard before.
//
// GTK runs on the main thread: a call from another thread is posted to the
// main loop and waits for it. Such a thread must not hold a lock the main
// thread may be waiting for. Without a display every call fails or finds
// nothing.
//
// RecordingPasteboard is the in-memory stand-in for tests.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

// What the pasteboard offers now.
struct PasteboardKinds {
  bool files = false;
  bool image = false;
  bool rtf = false;
  bool html = false;
  bool text = false;
  bool operator==(const PasteboardKinds&) const = default;
};

// Contents to offer together, each kind in its own target; empty kinds are
// not offered. `file_uris` are "file://" addresses; `png` is PNG bytes.
struct PasteboardContents {
  std::optional<std::string> text;
  std::optional<std::string> html;
  std::optional<std::string> rtf;
  std::vector<std::string> file_uris;
  std::optional<std::string> png;
  bool operator==(const PasteboardContents&) const = default;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual sorvane::Result<void> clear() = 0;

  virtual std::uint64_t change_count() const = 0;
  virtual PasteboardKinds available() = 0;
  // None when the kind is not on offer or cannot be read.
  virtual std::optional<std::string> read_text() = 0;
  virtual std::optional<std::string> read_html() = 0;
  virtual std::optional<std::string> read_rtf() = 0;
  virtual std::optional<std::vector<std::string>> read_file_uris() = 0;
  // The image as PNG bytes.
  virtual std::optional<std::string> read_png() = 0;

  // Replaces the contents with `contents` (at least one kind).
  virtual sorvane::Result<void> write(const PasteboardContents& contents) = 0;
  sorvane::Result<void> write_text(std::string text) {
    PasteboardContents contents;
    contents.text = std::move(text);
    return write(contents);
  }
  // Whether the current contents are this program's own.
  virtual bool owns_contents() = 0;
};

// The process's general pasteboard (GTK).
Pasteboard& general_pasteboard();

// The in-memory pasteboard. Every write and clear counts as one change;
// `others_copy` stands for a copy made by another program. A set
// `write_failure` makes writes fail with its text and change nothing.
class RecordingPasteboard : public Pasteboard {
 public:
  sorvane::Result<void> clear() override {
    std::lock_guard lock(mutex_);
    clears.fetch_add(1);
    contents_ = {};
    owned_ = true;
    changes_.fetch_add(1);
    return sorvane::ok();
  }
  std::uint64_t change_count() const override { return changes_.load(std::memory_order_acquire); }
  PasteboardKinds available() override {
    std::lock_guard lock(mutex_);
    return {!contents_.file_uris.empty(), contents_.png.has_value(), contents_.rtf.has_value(),
            contents_.html.has_value(), contents_.text.has_value()};
  }
  std::optional<std::string> read_text() override { return read(&PasteboardContents::text); }
  std::optional<std::string> read_html() override { return read(&PasteboardContents::html); }
  std::optional<std::string> read_rtf() override { return read(&PasteboardContents::rtf); }
  std::optional<std::string> read_png() override { return read(&PasteboardContents::png); }
  std::optional<std::vector<std::string>> read_file_uris() override {
    std::lock_guard lock(mutex_);
    if (contents_.file_uris.empty()) return std::nullopt;
    return contents_.file_uris;
  }
  sorvane::Result<void> write(const PasteboardContents& contents) override {
    std::lock_guard lock(mutex_);
    if (write_failure) return sorvane::err(*write_failure);
    contents_ = contents;
    writes_.push_back(contents);
    owned_ = true;
    changes_.fetch_add(1, std::memory_order_release);
    return sorvane::ok();
  }
  bool owns_contents() override {
    std::lock_guard lock(mutex_);
    return owned_;
  }

  // Another program copied `contents`.
  void others_copy(PasteboardContents contents) {
    std::lock_guard lock(mutex_);
    contents_ = std::move(contents);
    owned_ = false;
    changes_.fetch_add(1, std::memory_order_release);
  }
  PasteboardContents contents() const {
    std::lock_guard lock(mutex_);
    return contents_;
  }
  // Every successful write, in order.
  std::vector<PasteboardContents> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

  std::atomic<int> clears{0};
  std::optional<std::string> write_failure;  // set by tests before use

 private:
  std::optional<std::string> read(std::optional<std::string> PasteboardContents::*member) const {
    std::lock_guard lock(mutex_);
    return contents_.*member;
  }

  mutable std::mutex mutex_;
  PasteboardContents contents_;
  std::vector<PasteboardContents> writes_;
  bool owned_ = false;
  std::atomic<std::uint64_t> changes_{0};
};

}  // namespace platform
