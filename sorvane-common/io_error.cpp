/*
 * Builds errors from errno codes or from the engine's own texts and renders them as text. Both
 * routes fill one immutable record that copies of the error share. Whether that record holds a
 * system code decides the rendering: display appends the number, and debug prints the Os form
 * instead of the Custom one.
 */
#include "sorvane-common/io_error.h"

#include <cerrno>
#include <cstring>

#include "sorvane-common/debug_text.h"

namespace sorvane {

namespace {

// Codes without a case become Other; the number itself is not lost, because from_errno stores it
// next to the kind.
IoErrorKind kind_of_errno(int code) {
  switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EEXIST: return IoErrorKind::AlreadyExists;
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so this case covers both and a second
    // label would not compile.
    case EAGAIN: return IoErrorKind::WouldBlock;
    case EINVAL: return IoErrorKind::InvalidInput;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case EINTR: return IoErrorKind::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP: return IoErrorKind::Unsupported;
    case ENOMEM: return IoErrorKind::OutOfMemory;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    default: return IoErrorKind::Other;
  }
}

}  // namespace

std::string_view io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::TimedOut: return "TimedOut";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::Unsupported: return "Unsupported";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::OutOfMemory: return "OutOfMemory";
    case IoErrorKind::IsADirectory: return "IsADirectory";
    case IoErrorKind::NotADirectory: return "NotADirectory";
    case IoErrorKind::Other: return "Other";
  }
  // Reached only for a value outside the enumeration. As the switch has no default, compilers can
  // warn when a new kind lacks a name.
  return "Other";
}

// Leaving the system code empty is what marks the error as the engine's own.
IoError::IoError(IoErrorKind kind, std::string message)
    : repr_(std::make_shared<const Repr>(Repr{kind, std::nullopt, std::move(message)})) {}

IoError IoError::from_errno(int code) {
  char buf[256];
  // GNU strerror_r returns the text (possibly a static string, not buf).
  const char* text = strerror_r(code, buf, sizeof buf);
  // The text is copied into the record's string here, before buf goes out of scope.
  return IoError(std::make_shared<const Repr>(Repr{kind_of_errno(code), code, text}));
}

// Call this directly after the failed system call, as later library calls may overwrite errno.
IoError IoError::last_os_error() { return from_errno(errno); }

IoError IoError::unexpected_eof() { return IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"); }

IoError IoError::write_zero() { return IoError(IoErrorKind::WriteZero, "failed to write whole buffer"); }

IoError IoError::invalid_data(std::string message) { return IoError(IoErrorKind::InvalidData, std::move(message)); }

IoErrorKind IoError::kind() const { return repr_->kind; }
std::optional<int> IoError::os_code() const { return repr_->os_code; }
const std::string& IoError::message() const { return repr_->message; }

std::string IoError::display() const {
  if (repr_->os_code) return repr_->message + " (os error " + std::to_string(*repr_->os_code) + ")";
  return repr_->message;
}

std::string IoError::debug() const {
  const std::string kind(io_error_kind_name(repr_->kind));
  if (repr_->os_code) {
    return "Os { code: " + std::to_string(*repr_->os_code) + ", kind: " + kind +
           ", message: " + debug_quoted(repr_->message) + " }";
  }
  return "Custom { kind: " + kind + ", error: " + debug_quoted(repr_->message) + " }";
}

IoError IoError::with_context(std::string_view context) const {
  // Uses display() and not message(), so that the number stays readable once the code is dropped:
  // context "open" on code 2 gives "open: No such file or directory (os error 2)".
  return IoError(repr_->kind, std::string(context) + ": " + display());
}

}  // namespace sorvane
