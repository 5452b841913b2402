/*
 * Turns the directory error records into text, one form for messages and one for debugging. Apart
 * from LockError, each method visits the record's variant with one lambda per alternative, so an
 * alternative without a lambda does not compile. Nested I/O and incompatibility errors supply
 * their own text, which is placed inside the outer one. The exact wording and quoting differ
 * between the alternatives, so a change to one does not carry over to the others.
 */
#include "sorvane/directory/directory_error.h"

#include "sorvane-common/debug_text.h"
#include "sorvane-common/overload.h"

namespace sorvane {

namespace {

// Adds no quotes of its own: a message that wants them writes them around the call. `quoted_path`
// brings its own double quotes.
std::string plain(const Path& p) { return lossy_utf8(p.native()); }
std::string quoted_path(const Path& p) { return debug_quoted(p.native()); }

}  // namespace

std::string OpenDirectoryError::display() const {
  return std::visit(
      Overload{
          [](const DoesNotExist& v) { return "Directory does not exist: '" + plain(v.path) + "'."; },
          [](const NotADirectory& v) { return "Path exists but is not a directory: '" + plain(v.path) + "'."; },
          [](const FailedToCreateTempDir& v) {
            // This one embeds the display form of the I/O error; the other messages here that
            // carry an I/O error embed its debug form.
            return "Failed to create a temporary directory: '" + v.io_error.display() + "'.";
          },
          [](const IoErrorVariant& v) {
            // The path keeps its double quotes inside the single ones: for the directory data the
            // text ends in '"data"'.
            return "IoError '" + v.io_error.debug() + "' while create directory in: '" + quoted_path(v.directory_path) +
                   "'.";
          },
      },
      variant);
}

std::string OpenDirectoryError::debug() const {
  return std::visit(
      Overload{
          [](const DoesNotExist& v) { return "DoesNotExist(" + quoted_path(v.path) + ")"; },
          [](const NotADirectory& v) { return "NotADirectory(" + quoted_path(v.path) + ")"; },
          [](const FailedToCreateTempDir& v) { return "FailedToCreateTempDir(" + v.io_error.debug() + ")"; },
          [](const IoErrorVariant& v) {
            // The field is labelled `directory_path` here, while the file errors below use
            // `filepath`, each after its own struct member.
            return "IoError { io_error: " + v.io_error.debug() + ", directory_path: " + quoted_path(v.directory_path) +
                   " }";
          },
      },
      variant);
}

std::string OpenReadError::display() const {
  // Here the double quotes come from `quoted_path` alone, so meta.json reads: Files does not
  // exist: "meta.json".
  return std::visit(
      Overload{
          [](const FileDoesNotExist& v) { return "Files does not exist: " + quoted_path(v.path); },
          [](const IoErrorVariant& v) {
            // The I/O error stands in single quotes, but the path follows bare, with only the
            // closing full stop after it.
            return "IoError: '" + v.io_error.debug() +
                   "' happened while opening the following file for Read: " + plain(v.filepath) + ".";
          },
          [](const IncompatibleIndex& v) { return "Index version unsupported: " + v.incompatibility.display(); },
      },
      variant);
}

std::string OpenReadError::debug() const {
  // An incompatible index nests two levels, as in IncompatibleIndex(IndexMismatch { ... }), with
  // the inner part coming from Incompatibility::debug.
  return std::visit(
      Overload{
          [](const FileDoesNotExist& v) { return "FileDoesNotExist(" + quoted_path(v.path) + ")"; },
          [](const IoErrorVariant& v) {
            return "IoError { io_error: " + v.io_error.debug() + ", filepath: " + quoted_path(v.filepath) + " }";
          },
          [](const IncompatibleIndex& v) { return "IncompatibleIndex(" + v.incompatibility.debug() + ")"; },
      },
      variant);
}

std::string OpenWriteError::display() const {
  return std::visit(Overload{
                        [](const FileAlreadyExists& v) { return "File already exists: '" + plain(v.path) + "'"; },
                        [](const IoErrorVariant& v) {
                          // Unlike the read error above, this message puts single quotes around
                          // the path as well.
                          return "IoError '" + v.io_error.debug() + "' while opening file for write: '" +
                                 plain(v.filepath) + "'.";
                        },
                    },
                    variant);
}

std::string OpenWriteError::debug() const {
  return std::visit(Overload{
                        [](const FileAlreadyExists& v) { return "FileAlreadyExists(" + quoted_path(v.path) + ")"; },
                        [](const IoErrorVariant& v) {
                          return "IoError { io_error: " + v.io_error.debug() +
                                 ", filepath: " + quoted_path(v.filepath) + " }";
                        },
                    },
                    variant);
}

std::string DeleteFileError::debug() const {
  // These alternatives are DeleteFileError's own nested types. They share names and text with
  // those of OpenReadError but are distinct types, so the lambdas cannot be swapped between the
  // two.
  return std::visit(Overload{
                        [](const FileDoesNotExist& v) { return "FileDoesNotExist(" + quoted_path(v.path) + ")"; },
                        [](const IoErrorVariant& v) {
                          return "IoError { io_error: " + v.io_error.debug() +
                                 ", filepath: " + quoted_path(v.filepath) + " }";
                        },
                    },
                    variant);
}

std::string LockError::debug() const {
  // LockBusy has no payload, so its fixed name serves as the fallback. Unlike the visits above,
  // this would still compile with a third alternative, and would report it as LockBusy.
  if (const auto* e = std::get_if<IoError>(&variant)) return "IoError(" + e->debug() + ")";
  return "LockBusy";
}

}  // namespace sorvane
