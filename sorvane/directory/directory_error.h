#pragma once
// Errors of the index directory: opening a directory, opening a file for
// reading or writing, deleting a file, taking a lock file.
//
// Each is a small tagged record with a display form (its own message) and a
// debug form (variant name and payload: `FileDoesNotExist("meta.json")`,
// `IoError { io_error: ..., filepath: "x" }`) that the engine error embeds.
// Paths are the relative paths the caller gave, except where an operation
// says it names the full path. The I/O errors inside are shared, so every
// record can be copied.

#include <filesystem>
#include <string>
#include <variant>

#include "sorvane-common/io_error.h"
#include "sorvane/core/version.h"

namespace sorvane {

using Path = std::filesystem::path;

struct OpenDirectoryError {
  struct DoesNotExist {
    Path path;
  };
  struct NotADirectory {
    Path path;
  };
  struct FailedToCreateTempDir {
    IoError io_error;
  };
  struct IoErrorVariant {
    IoError io_error;
    Path directory_path;
  };
  std::variant<DoesNotExist, NotADirectory, FailedToCreateTempDir, IoErrorVariant> variant;

  std::string display() const;
  std::string debug() const;
};

struct OpenReadError {
  struct FileDoesNotExist {
    Path path;
  };
  struct IoErrorVariant {
    IoError io_error;
    Path filepath;
  };
  struct IncompatibleIndex {
    Incompatibility incompatibility;
  };
  std::variant<FileDoesNotExist, IoErrorVariant, IncompatibleIndex> variant;

  static OpenReadError file_does_not_exist(Path path) { return {FileDoesNotExist{std::move(path)}}; }
  static OpenReadError io_error(IoError error, Path filepath) {
    return {IoErrorVariant{std::move(error), std::move(filepath)}};
  }
  static OpenReadError incompatible_index(Incompatibility incompatibility) {
    return {IncompatibleIndex{std::move(incompatibility)}};
  }
  bool is_file_does_not_exist() const { return std::holds_alternative<FileDoesNotExist>(variant); }

  std::string display() const;
  std::string debug() const;
};

struct OpenWriteError {
  struct FileAlreadyExists {
    Path path;
  };
  struct IoErrorVariant {
    IoError io_error;
    Path filepath;
  };
  std::variant<FileAlreadyExists, IoErrorVariant> variant;

  static OpenWriteError file_already_exists(Path path) { return {FileAlreadyExists{std::move(path)}}; }
  static OpenWriteError io_error(IoError error, Path filepath) {
    return {IoErrorVariant{std::move(error), std::move(filepath)}};
  }
  bool is_file_already_exists() const { return std::holds_alternative<FileAlreadyExists>(variant); }

  std::string display() const;
  std::string debug() const;
};

// No display text of its own.
struct DeleteFileError {
  struct FileDoesNotExist {
    Path path;
  };
  struct IoErrorVariant {
    IoError io_error;
    Path filepath;
  };
  std::variant<FileDoesNotExist, IoErrorVariant> variant;

  bool is_file_does_not_exist() const { return std::holds_alternative<FileDoesNotExist>(variant); }
  std::string debug() const;
};

// Taking a lock file; no display text of its own. Debug: `LockBusy` or
// `IoError(<io error debug>)`.
struct LockError {
  struct LockBusy {};
  std::variant<LockBusy, IoError> variant;

  static LockError lock_busy() { return {LockBusy{}}; }
  bool is_lock_busy() const { return std::holds_alternative<LockBusy>(variant); }
  std::string debug() const;
};

}  // namespace sorvane
