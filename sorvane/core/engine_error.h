#pragma once
// EngineError: the one error value of every fallible engine operation.
//
// A kind plus what that kind carries (see Kind). `display()` is the message
// the application shows (its wording is observable behaviour), `debug()`
// begins with the kind's name. Nested directory errors appear in messages
// in their debug form, e.g.
//   Failed to open file for read: 'FileDoesNotExist("meta.json")'
// Conversions: `from_open_read` turns an incompatibility into
// IncompatibleIndex and anything else into OpenReadError; an IoError becomes
// the kind IoError.

#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "sorvane-common/io_error.h"
#include "sorvane-common/io_result.h"
#include "sorvane/core/deserialize_error.h"
#include "sorvane/core/engine_result.h"
#include "sorvane/core/version.h"
#include "sorvane/directory/directory_error.h"

namespace sorvane {

// "Data corruption (in file `"<path>"`): <comment>." -- the path part only
// when a path is known.
struct DataCorruption {
  std::optional<Path> filepath;
  std::string comment;

  static DataCorruption in_file(Path path, std::string comment) { return {std::move(path), std::move(comment)}; }
  static DataCorruption comment_only(std::string comment) { return {std::nullopt, std::move(comment)}; }
  std::string display() const;
  std::string debug() const;
};

class EngineError {
 public:
  enum class Kind {
    OpenDirectoryError,           // OpenDirectoryError
    OpenReadError,                // OpenReadError
    OpenWriteError,               // OpenWriteError
    IndexAlreadyExists,           // nothing
    LockFailure,                  // LockError and an optional text
    IoError,                      // IoError
    DataCorruption,               // DataCorruption
    Poisoned,                     // nothing
    FieldNotFound,                // text (the field name)
    InvalidArgument,              // text
    ErrorInThread,                // text
    IndexBuilderMissingArgument,  // text (the argument's name)
    SchemaError,                  // text
    SystemError,                  // text
    IncompatibleIndex,            // Incompatibility
    InternalError,                // text
    DeserializeError,             // DeserializeError
  };

  static EngineError open_directory(OpenDirectoryError e) { return {Kind::OpenDirectoryError, std::move(e)}; }
  // OpenReadError as it is, even when it holds an incompatibility.
  static EngineError open_read(OpenReadError e) { return {Kind::OpenReadError, std::move(e)}; }
  // IncompatibleIndex for an incompatibility, else OpenReadError.
  static EngineError from_open_read(OpenReadError e);
  static EngineError open_write(OpenWriteError e) { return {Kind::OpenWriteError, std::move(e)}; }
  static EngineError index_already_exists() { return {Kind::IndexAlreadyExists, std::monostate{}}; }
  static EngineError lock_failure(LockError e, std::optional<std::string> text = std::nullopt) {
    return {Kind::LockFailure, LockFailurePayload{std::move(e), std::move(text)}};
  }
  static EngineError io_error(IoError e) { return {Kind::IoError, std::move(e)}; }
  static EngineError data_corruption(DataCorruption e) { return {Kind::DataCorruption, std::move(e)}; }
  static EngineError poisoned() { return {Kind::Poisoned, std::monostate{}}; }
  static EngineError field_not_found(std::string field) { return {Kind::FieldNotFound, std::move(field)}; }
  static EngineError invalid_argument(std::string text) { return {Kind::InvalidArgument, std::move(text)}; }
  static EngineError error_in_thread(std::string text) { return {Kind::ErrorInThread, std::move(text)}; }
  static EngineError index_builder_missing_argument(std::string name) {
    return {Kind::IndexBuilderMissingArgument, std::move(name)};
  }
  static EngineError schema_error(std::string text) { return {Kind::SchemaError, std::move(text)}; }
  static EngineError system_error(std::string text) { return {Kind::SystemError, std::move(text)}; }
  static EngineError incompatible_index(Incompatibility e) { return {Kind::IncompatibleIndex, std::move(e)}; }
  static EngineError internal_error(std::string text) { return {Kind::InternalError, std::move(text)}; }
  static EngineError deserialize_error(DeserializeError e) { return {Kind::DeserializeError, std::move(e)}; }

  Kind kind() const { return kind_; }

  // Payload access; nullptr when the kind carries something else.
  const OpenDirectoryError* open_directory_error() const { return std::get_if<OpenDirectoryError>(&payload_); }
  const OpenReadError* open_read_error() const { return std::get_if<OpenReadError>(&payload_); }
  const OpenWriteError* open_write_error() const { return std::get_if<OpenWriteError>(&payload_); }
  const LockError* lock_error() const;
  const std::optional<std::string>* lock_failure_text() const;
  const IoError* io() const { return std::get_if<IoError>(&payload_); }
  const DataCorruption* data_corruption_record() const { return std::get_if<DataCorruption>(&payload_); }
  const Incompatibility* incompatibility() const { return std::get_if<Incompatibility>(&payload_); }
  const DeserializeError* deserialize() const { return std::get_if<DeserializeError>(&payload_); }
  // The text of the text-carrying kinds.
  const std::string* text() const { return std::get_if<std::string>(&payload_); }

  std::string display() const;
  std::string debug() const;
  // The display form of the nested error, for error chains: present for
  // OpenDirectoryError, OpenReadError and OpenWriteError only.
  std::optional<std::string> source_display() const;

 private:
  struct LockFailurePayload {
    LockError error;
    std::optional<std::string> text;
  };
  using Payload = std::variant<std::monostate, OpenDirectoryError, OpenReadError, OpenWriteError, LockFailurePayload,
                               IoError, DataCorruption, std::string, Incompatibility, DeserializeError>;
  EngineError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

std::string_view engine_error_kind_name(EngineError::Kind kind);

// Writes the message of an engine error to a text sink.
void engine_error_display(const EngineError& error, std::string& sink);

inline std::ostream& operator<<(std::ostream& os, const EngineError& e) { return os << e.debug(); }

}  // namespace sorvane
