/*
 * Keeps a recorded set of file names in step with the folder, and puts the footer layer between
 * callers and the wrapped directory. A name without a leading dot enters the set and the saved
 * list before its file is created or replaced; open_read checks the footer and yields the body.
 * garbage_collect compares the set with the living names, deletes the rest, and only then drops
 * the deleted names and saves the list. Copies share the set and its mutex through meta_.
 */
#include "sorvane/directory/managed_directory.h"

#include <algorithm>
#include <mutex>

#include "sorvane-common/debug_text.h"
#include "sorvane-common/json_read.h"
#include "sorvane-common/json_writer.h"
#include "sorvane/directory/footer.h"

namespace sorvane {

namespace {

EngineError managed_file_corrupted(std::string comment) {
  return EngineError::data_corruption(DataCorruption::in_file(kManagedFileName, std::move(comment)));
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

EngineResult<ManagedDirectory> ManagedDirectory::wrap(std::unique_ptr<IndexDirectory> directory) {
  auto meta = std::make_shared<MetaInformation>();
  auto bytes = directory->atomic_read(kManagedFileName);
  if (!bytes) {
    // A missing list means nothing is recorded yet. Other read errors stop here, since going on
    // with an empty set would let a later save overwrite the real list.
    if (!bytes.error().is_file_does_not_exist()) return err(EngineError::from_open_read(bytes.error()));
  } else {
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto paths = read_json_text<std::vector<std::string>>(text);
    if (!paths) {
      const JsonErrorParts parts = split_json_error(paths.error());
      return err(managed_file_corrupted("Managed file cannot be deserialized: Error(" + debug_quoted(parts.message) +
                                        ", line: " + std::to_string(parts.line) +
                                        ", column: " + std::to_string(parts.column) + "). "));
    }
    for (auto& path : *paths) {
      if (!is_plain_file_name(path)) {
        return err(
            managed_file_corrupted("Managed file lists a path that is not a plain file name: " + debug_quoted(path)));
      }
      meta->managed_paths.insert(std::move(path));
    }
  }
  return ManagedDirectory(std::move(directory), std::move(meta));
}

// The wrapped directory is cloned but meta_ is shared, so a name recorded through one copy is seen
// by the others under the same mutex.
ManagedDirectory::ManagedDirectory(const ManagedDirectory& other)
    : directory_(other.directory_->clone()), meta_(other.meta_) {}

ManagedDirectory& ManagedDirectory::operator=(const ManagedDirectory& other) {
  if (this != &other) {
    directory_ = other.directory_->clone();
    meta_ = other.meta_;
  }
  return *this;
}

std::unique_ptr<IndexDirectory> ManagedDirectory::clone() const { return std::make_unique<ManagedDirectory>(*this); }

std::vector<std::string> ManagedDirectory::managed_paths() const {
  std::shared_lock lock(meta_->mutex);
  std::vector<std::string> out(meta_->managed_paths.begin(), meta_->managed_paths.end());
  std::sort(out.begin(), out.end());
  return out;
}

IoResult<void> ManagedDirectory::save_managed_paths() const {
  JsonWriter w(JsonStyle::Compact);
  w.begin_array();
  for (const auto& path : meta_->managed_paths) {
    if (!is_valid_utf8(path)) return err(IoError::invalid_data("path contains invalid UTF-8 characters"));
    w.value(path);
  }
  w.end_array();
  std::string text = w.take();
  text.push_back('\n');
  return directory_->atomic_write(kManagedFileName, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

IoResult<void> ManagedDirectory::register_file_as_managed(const Path& path) const {
  return register_files_as_managed(std::span(&path, 1));
}

IoResult<void> ManagedDirectory::register_files_as_managed(std::span<const Path> paths) const {
  std::unique_lock lock(meta_->mutex);
  const bool first = meta_->managed_paths.empty();
  bool added = false;
  for (const Path& path : paths) {
    const std::string& name = path.native();
    if (!name.empty() && name[0] == '.') continue;
    // insert stands left of || so that it still runs for the remaining paths once added is true.
    added = meta_->managed_paths.insert(name).second || added;
  }
  if (!added) return ok();
  if (auto r = save_managed_paths(); !r) return r;
  // The first recorded files: make .managed.json's entry durable.
  if (first) return directory_->sync_directory();
  return ok();
}

Result<IndexFileWriter, OpenWriteError> ManagedDirectory::open_write(const Path& path) const {
  // Recording first means a crash in between leaves a name without a file, which a collection
  // clears; the other order could leave a file that no collection knows of.
  if (auto r = register_file_as_managed(path); !r) return err(OpenWriteError::io_error(r.error(), path));
  SORVANE_ASSIGN_OR_RETURN(auto writer, directory_->open_write(path));
  // The wrapped writer's own buffer is dropped and a new one put on top, giving buffer, footer,
  // inner writer. This must happen before anything is written, as into_inner needs an empty
  // buffer.
  return IndexFileWriter(std::make_unique<FooterWriter>(writer.into_inner()));
}

IoResult<void> ManagedDirectory::atomic_write(const Path& path, std::span<const uint8_t> bytes) const {
  if (auto r = register_file_as_managed(path); !r) return r;
  return directory_->atomic_write(path, bytes);
}

Result<FileSlice, OpenReadError> ManagedDirectory::open_read(const Path& path) const {
  SORVANE_ASSIGN_OR_RETURN(auto file, directory_->open_read(path));
  auto footer = extract_footer(file);
  if (!footer) return err(OpenReadError::io_error(footer.error(), path));
  if (!is_compatible(footer->first)) {
    return err(
        OpenReadError::incompatible_index(Incompatibility::index_mismatch(engine_version(), footer->first.version)));
  }
  return std::move(footer->second);
}

Result<std::shared_ptr<const ReadableFile>, OpenReadError> ManagedDirectory::open_file(const Path& path) const {
  SORVANE_ASSIGN_OR_RETURN(auto body, open_read(path));
  return std::shared_ptr<const ReadableFile>(std::make_shared<const FileSlice>(std::move(body)));
}

EngineResult<GcOutcome> ManagedDirectory::garbage_collect(const LivingFilesProvider& living_files) const {
  const std::unique_ptr<IndexDirectory> directory = directory_->clone();
  std::vector<std::string> to_delete;
  {
    // Registration needs the write lock, so the set cannot grow between the living_files call and
    // the scan; a file recorded in that gap would look dead. For the same reason living_files must
    // not register paths here: it could deadlock.
    std::shared_lock read_lock(meta_->mutex);
    auto guard = directory->acquire_lock(meta_lock_definition());
    if (!guard) return err(EngineError::lock_failure(guard.error()));
    const std::unordered_set<std::string> living = living_files();
    for (const auto& path : meta_->managed_paths) {
      if (!living.count(path)) to_delete.push_back(path);
    }
  }  // the meta lock goes first, then the read lock

  GcOutcome outcome;
  for (const auto& path : to_delete) {
    // Registration does not check names, so the set can hold one such as "a/b"; it is reported as
    // failed and stays recorded.
    if (!is_plain_file_name(path)) {
      outcome.failed.emplace_back(path);
      continue;
    }
    auto r = directory->delete_file(path);
    // A file already gone counts as deleted, so its name leaves the list instead of coming up
    // again in later collections.
    if (r || r.error().is_file_does_not_exist()) {
      outcome.deleted.emplace_back(path);
    } else {
      outcome.failed.emplace_back(path);
    }
  }

  if (!outcome.deleted.empty()) {
    std::unique_lock write_lock(meta_->mutex);
    for (const auto& path : outcome.deleted) meta_->managed_paths.erase(path.native());
    // The deletions are synced before the list is saved: otherwise a crash could bring back a file
    // that the list no longer names.
    if (auto r = directory->sync_directory(); !r) return err(EngineError::io_error(r.error()));
    if (auto r = save_managed_paths(); !r) return err(EngineError::io_error(r.error()));
  }
  return outcome;
}

}  // namespace sorvane
