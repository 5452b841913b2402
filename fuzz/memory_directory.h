#pragma once
// A read-only index folder held in memory, for the targets that reach a
// reader through the directory interface (meta.json, .managed.json). Files
// are given whole; writing, deleting and locking fail, so nothing a target
// does can touch a real folder.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "sorvane/directory/index_directory.h"

namespace fuzz {

class MemoryDirectory final : public sorvane::IndexDirectory {
 public:
  using Files = std::map<std::string, std::string>;
  explicit MemoryDirectory(Files files) : files_(std::make_shared<const Files>(std::move(files))) {}

  std::unique_ptr<IndexDirectory> clone() const override { return std::make_unique<MemoryDirectory>(*this); }
  std::string describe() const override { return "MemoryDirectory"; }

  sorvane::Result<std::shared_ptr<const sorvane::ReadableFile>, sorvane::OpenReadError> open_file(
      const sorvane::Path& path) const override {
    auto slice = open_read(path);
    if (!slice) return sorvane::err(slice.error());
    return std::shared_ptr<const sorvane::ReadableFile>(std::make_shared<sorvane::FileSlice>(*slice));
  }
  sorvane::Result<sorvane::FileSlice, sorvane::OpenReadError> open_read(const sorvane::Path& path) const override {
    auto it = files_->find(path.native());
    if (it == files_->end()) return sorvane::err(sorvane::OpenReadError::file_does_not_exist(path));
    return sorvane::FileSlice::from_bytes(sorvane::OwnedBytes::from_string(it->second));
  }
  sorvane::Result<void, sorvane::DeleteFileError> delete_file(const sorvane::Path& path) const override {
    return sorvane::err(sorvane::DeleteFileError{sorvane::DeleteFileError::FileDoesNotExist{path}});
  }
  sorvane::Result<bool, sorvane::OpenReadError> exists(const sorvane::Path& path) const override {
    return files_->contains(path.native());
  }
  sorvane::Result<sorvane::IndexFileWriter, sorvane::OpenWriteError> open_write(
      const sorvane::Path& path) const override {
    return sorvane::err(sorvane::OpenWriteError::io_error(read_only(), path));
  }
  sorvane::Result<std::vector<uint8_t>, sorvane::OpenReadError> atomic_read(const sorvane::Path& path) const override {
    auto it = files_->find(path.native());
    if (it == files_->end()) return sorvane::err(sorvane::OpenReadError::file_does_not_exist(path));
    return std::vector<uint8_t>(it->second.begin(), it->second.end());
  }
  sorvane::IoResult<void> atomic_write(const sorvane::Path&, std::span<const uint8_t>) const override {
    return sorvane::err(read_only());
  }
  sorvane::IoResult<void> sync_directory() const override { return sorvane::ok(); }
  sorvane::Result<sorvane::LockGuard, sorvane::LockError> acquire_lock(const sorvane::LockSpec&) const override {
    return sorvane::err(sorvane::LockError{read_only()});
  }
  sorvane::WatchRegistration watch(sorvane::WatchCallback) const override { return {}; }

 private:
  static sorvane::IoError read_only() { return sorvane::IoError::invalid_data("read-only memory directory"); }

  std::shared_ptr<const Files> files_;
};

}  // namespace fuzz
