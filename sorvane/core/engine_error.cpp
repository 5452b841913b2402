/*
 * Builds the texts of engine errors and gives access to their payloads. An error is a kind plus a
 * variant, and the factories in the header pair the two, which the code here relies on when it
 * reads a payload straight after switching on the kind. display() words the message per kind,
 * while debug() starts with the kind's name and lets the payload's type decide the rest.
 */
#include "sorvane/core/engine_error.h"

#include "sorvane-common/debug_text.h"

namespace sorvane {

// The closing full stop is added whatever the comment ends with, so a comment with its own stop
// shows two. The path is quoted inside backticks; without a path that part is left out.
std::string DataCorruption::display() const {
  std::string out = "Data corruption";
  if (filepath) out += " (in file `" + debug_quoted(filepath->native()) + "`)";
  out += ": " + comment + ".";
  return out;
}

std::string DataCorruption::debug() const {
  return "DataCorruption { filepath: " +
         (filepath ? "Some(" + debug_quoted(filepath->native()) + ")" : std::string("None")) +
         ", comment: " + debug_quoted(comment) + " }";
}

// Taken by value so the nested incompatibility can be moved out. Unwrapping it makes the message
// the incompatibility's own text, without the "Failed to open file for read" prefix.
EngineError EngineError::from_open_read(OpenReadError e) {
  if (auto* inc = std::get_if<OpenReadError::IncompatibleIndex>(&e.variant)) {
    return incompatible_index(std::move(inc->incompatibility));
  }
  return open_read(std::move(e));
}

// The pointer leads into this error's payload, so it must not outlive the error.
const LockError* EngineError::lock_error() const {
  const auto* p = std::get_if<LockFailurePayload>(&payload_);
  return p ? &p->error : nullptr;
}

// Absence has two levels: a null pointer means another kind of error, an empty optional means a
// lock failure that came without text.
const std::optional<std::string>* EngineError::lock_failure_text() const {
  const auto* p = std::get_if<LockFailurePayload>(&payload_);
  return p ? &p->text : nullptr;
}

// debug() begins with these names, so changing one changes the debug text too.
std::string_view engine_error_kind_name(EngineError::Kind kind) {
  using K = EngineError::Kind;
  switch (kind) {
    case K::OpenDirectoryError: return "OpenDirectoryError";
    case K::OpenReadError: return "OpenReadError";
    case K::OpenWriteError: return "OpenWriteError";
    case K::IndexAlreadyExists: return "IndexAlreadyExists";
    case K::LockFailure: return "LockFailure";
    case K::IoError: return "IoError";
    case K::DataCorruption: return "DataCorruption";
    case K::Poisoned: return "Poisoned";
    case K::FieldNotFound: return "FieldNotFound";
    case K::InvalidArgument: return "InvalidArgument";
    case K::ErrorInThread: return "ErrorInThread";
    case K::IndexBuilderMissingArgument: return "IndexBuilderMissingArgument";
    case K::SchemaError: return "SchemaError";
    case K::SystemError: return "SystemError";
    case K::IncompatibleIndex: return "IncompatibleIndex";
    case K::InternalError: return "InternalError";
    case K::DeserializeError: return "DeserializeError";
  }
  // Only a value outside the enumerators gets here.
  return "InternalError";
}

// Appends, so whatever the sink already holds is kept.
void engine_error_display(const EngineError& error, std::string& sink) { sink += error.display(); }

// Accessors are dereferenced without a null check, which holds only while each factory stores the
// payload its kind expects. A new kind needs a matching factory and a case here.
std::string EngineError::display() const {
  using K = Kind;
  const auto text_or_empty = [this] { return text() ? *text() : std::string(); };
  switch (kind_) {
    case K::OpenDirectoryError: return "Failed to open the directory: '" + open_directory_error()->debug() + "'";
    case K::OpenReadError: return "Failed to open file for read: '" + open_read_error()->debug() + "'";
    case K::OpenWriteError: return "Failed to open file for write: '" + open_write_error()->debug() + "'";
    case K::IndexAlreadyExists: return "Index already exists";
    case K::LockFailure: {
      // Refers to the optional inside the payload; the outer pointer is non-null for this kind.
      const auto& t = *lock_failure_text();
      return "Failed to acquire Lockfile: " + lock_error()->debug() + ". " +
             (t ? "Some(" + debug_quoted(*t) + ")" : std::string("None"));
    }
    case K::IoError: return "An IO error occurred: '" + io()->display() + "'";
    case K::DataCorruption: return "Data corrupted: '" + data_corruption_record()->display() + "'";
    case K::Poisoned: return "A thread holding the locked panicked and poisoned the lock";
    case K::FieldNotFound: return "The field does not exist: '" + text_or_empty() + "'";
    case K::InvalidArgument: return "An invalid argument was passed: '" + text_or_empty() + "'";
    case K::ErrorInThread: return "An error occurred in a thread: '" + text_or_empty() + "'";
    case K::IndexBuilderMissingArgument:
      return "Missing required index builder argument when open/create index: '" + text_or_empty() + "'";
    case K::SchemaError: return "Schema error: '" + text_or_empty() + "'";
    // Unlike its neighbours this message has no colon or space before the quote; a test expects
    // exactly this wording.
    case K::SystemError: return "System error.'" + text_or_empty() + "'";
    case K::IncompatibleIndex: return incompatibility()->display();
    case K::InternalError: return "Internal error: '" + text_or_empty() + "'";
    case K::DeserializeError: return "Deserialize error: " + deserialize()->display();
  }
  return {};
}

// Chooses by payload type, not by kind: no payload adds nothing, as in "Poisoned", and text is
// quoted, as in FieldNotFound("title"). Lock failures need their own branch because their payload
// struct has no debug(). Any further payload type must offer one.
std::string EngineError::debug() const {
  std::string out(engine_error_kind_name(kind_));
  std::visit(
      [&out](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, std::monostate>) {
        } else if constexpr (std::is_same_v<P, std::string>) {
          out += "(" + debug_quoted(p) + ")";
        } else if constexpr (std::is_same_v<P, LockFailurePayload>) {
          out += "(" + p.error.debug() + ", " + (p.text ? "Some(" + debug_quoted(*p.text) + ")" : "None") + ")";
        } else {
          out += "(" + p.debug() + ")";
        }
      },
      payload_);
  return out;
}

std::optional<std::string> EngineError::source_display() const {
  // All three accessors look into the same variant, so at most one is non-null and their order
  // does not matter.
  if (const auto* e = open_directory_error()) return e->display();
  if (const auto* e = open_read_error()) return e->display();
  if (const auto* e = open_write_error()) return e->display();
  return std::nullopt;
}

}  // namespace sorvane
