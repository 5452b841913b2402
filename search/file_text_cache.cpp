/*
 * Serves file texts from memory as long as the file's modification time matches the stored one.
 * text() stats the file, looks it up under the lock, and on a miss reads it unlocked and hands it
 * to insert(), which evicts until the new text fits. total_ must equal the summed sizes of the
 * entries, so each erase and emplace adjusts it under the same lock.
 */
#include "search/file_text_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/os_error.h"

namespace search {

sorvane::Result<FileTextCache::ModTime> FileTextCache::modification_time(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return sorvane::err(platform::os_error_text(errno));
  return ModTime{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

FileTextCache::Text FileTextCache::text(const std::string& path, const Reader& read) {
  // Taken before the read: if the file changes meanwhile, the entry carries the older time and the
  // next look-up reads again.
  auto modified = modification_time(path);
  if (!modified) return nullptr;
  {
    std::lock_guard lock(mutex_);
    ++tick_;
    auto it = entries_.find(path);
    if (it != entries_.end() && it->second.modified == *modified) {
      it->second.last_used = tick_;
      return it->second.text;
    }
  }
  auto read_text = read(path);
  if (!read_text) return nullptr;
  auto text = std::make_shared<const std::string>(std::move(*read_text));
  if (text->size() <= limits_.max_bytes) insert(path, text, *modified);
  return text;
}

void FileTextCache::insert(const std::string& path, Text text, ModTime modified) {
  std::lock_guard lock(mutex_);
  ++tick_;
  // Dropped first so that the replaced text's size does not push out other entries.
  if (auto old = entries_.find(path); old != entries_.end()) {
    total_ -= old->second.text->size();
    entries_.erase(old);
  }
  // At 32 entries one goes, leaving room for the new one.
  while (!entries_.empty() && (entries_.size() >= limits_.max_entries || total_ + text->size() > limits_.max_bytes)) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.last_used < b.second.last_used;
    });
    total_ -= oldest->second.text->size();
    entries_.erase(oldest);
  }
  total_ += text->size();
  entries_.emplace(path, Entry{std::move(text), tick_, modified});
}

std::map<std::string, std::size_t> FileTextCache::contents() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::size_t> out;
  for (const auto& [path, entry] : entries_) out.emplace(path, entry.text->size());
  return out;
}

std::size_t FileTextCache::total_bytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

}  // namespace search
