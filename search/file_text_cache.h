#pragma once
// FileTextCache: the texts of text files that the match snippets read,
// kept while the file is unchanged so that the next keystroke's snippets do
// not read the files again.
//
// Entries are keyed by path and hold the text (immutable, shared with the
// searches that use it, so an evicted text stays valid until they drop it),
// the last-used tick and the file's modification time (seconds and
// nanoseconds) when the text was read. An entry whose time differs from the
// file's is read again. The tick counter grows at every look-up and every
// insertion, so ticks are unique and the least recently used entry is the
// one with the smallest tick.
//
// Limits: at most 32 entries and 64 MiB of text; a text longer than the
// byte limit is used for its search only and never cached. The mutex is
// held for the look-up and for the insertion, never while a file is read:
// two searches that miss on one path both read it, and the later insertion
// replaces the earlier.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace search {

class FileTextCache {
 public:
  struct Limits {
    std::size_t max_entries = 32;
    std::size_t max_bytes = 67'108'864;
  };
  using Text = std::shared_ptr<const std::string>;
  // Reads a file's text; an error also stands for "no text" (a skipped file).
  using Reader = std::function<sorvane::Result<std::string>(const std::string& path)>;

  FileTextCache() = default;
  explicit FileTextCache(Limits limits) : limits_(limits) {}

  // The text of `path`: cached while its modification time is unchanged,
  // else read with `read` outside the lock. Null when the file's metadata
  // cannot be read or `read` gives no text.
  Text text(const std::string& path, const Reader& read);

  // What is cached now, for tests: path -> text length.
  std::map<std::string, std::size_t> contents() const;
  std::size_t total_bytes() const;

 private:
  struct ModTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    friend bool operator==(const ModTime&, const ModTime&) = default;
  };
  struct Entry {
    Text text;
    std::uint64_t last_used = 0;
    ModTime modified;
  };
  static sorvane::Result<ModTime> modification_time(const std::string& path);
  void insert(const std::string& path, Text text, ModTime modified);

  const Limits limits_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::uint64_t tick_ = 0;
  std::size_t total_ = 0;
};

}  // namespace search
