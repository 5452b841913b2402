#pragma once
// IoError: the error of every byte-level operation of the engine (reading
// files and slices, decoding integers, writing).
//
// An IoError is either an operating-system error (errno, its kind and the
// system's text) or an error the engine raised itself (a kind and a text).
// It is shared: copying one copies a reference, so errors can be carried by
// many error records at once.
//
// Display form: the text alone, for system errors followed by
// " (os error N)". Debug form:
//   Os { code: 2, kind: NotFound, message: "No such file or directory" }
//   Custom { kind: InvalidData, error: "..." }

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  WouldBlock,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  IsADirectory,
  NotADirectory,
  Other,
};

std::string_view io_error_kind_name(IoErrorKind kind);

class IoError {
 public:
  IoError(IoErrorKind kind, std::string message);

  static IoError from_errno(int code);
  // The error of the last failed system call (errno).
  static IoError last_os_error();

  // The errors whose texts the byte foundations fix.
  static IoError unexpected_eof();  // "failed to fill whole buffer"
  static IoError write_zero();      // "failed to write whole buffer"
  static IoError invalid_data(std::string message);

  IoErrorKind kind() const;
  std::optional<int> os_code() const;
  // The engine's text, or the system's text for an OS error.
  const std::string& message() const;

  std::string display() const;
  std::string debug() const;

  // Prefixes the text with context ("<context>: <text>"), keeping the kind;
  // an OS error becomes a custom error of the same kind.
  IoError with_context(std::string_view context) const;

 private:
  struct Repr {
    IoErrorKind kind;
    std::optional<int> os_code;
    std::string message;
  };
  explicit IoError(std::shared_ptr<const Repr> repr) : repr_(std::move(repr)) {}
  std::shared_ptr<const Repr> repr_;
};

}  // namespace sorvane
