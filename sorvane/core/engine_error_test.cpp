/*
 * Pins the exact wording of engine errors and of the directory errors nested in them. The first
 * two tests are tables of a value and its expected text, checked in a loop, so a new case is one
 * more row. The last test covers how an open-read error becomes an engine error and which kinds
 * report a source.
 */
#include "sorvane/core/engine_error.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using E = EngineError;

// One table covers every kind, with extra rows where the payload changes the wording. A lock
// failure without text ends in "None", and a corruption comment that ends in a full stop shows
// two. Lock errors appear in their debug form, deserialize errors in their display form.
TEST(EngineError, MessagesOfEveryKind) {
  // Nested in several rows, where it reads "failed to fill whole buffer" in display form and as a
  // Custom record in debug form.
  const IoError eof = IoError::unexpected_eof();
  // The last number is the index format: 3 here, which the expected message sets against the
  // library's 7.
  const Version v0140{0, 14, 0, 3};
  struct Case {
    EngineError error;
    std::string message;
  } cases[] = {
      {E::open_directory({OpenDirectoryError::DoesNotExist{"/x"}}),
       "Failed to open the directory: 'DoesNotExist(\"/x\")'"},
      {E::open_read(OpenReadError::file_does_not_exist("meta.json")),
       "Failed to open file for read: 'FileDoesNotExist(\"meta.json\")'"},
      {E::open_write(OpenWriteError::file_already_exists("a.idx")),
       "Failed to open file for write: 'FileAlreadyExists(\"a.idx\")'"},
      {E::index_already_exists(), "Index already exists"},
      {E::lock_failure(LockError::lock_busy(), "Failed to acquire index lock."),
       "Failed to acquire Lockfile: LockBusy. Some(\"Failed to acquire index lock.\")"},
      {E::lock_failure(LockError{eof}),
       "Failed to acquire Lockfile: IoError(Custom { kind: UnexpectedEof, error: \"failed to fill whole "
       "buffer\" }). None"},
      {E::io_error(IoError::from_errno(2)), "An IO error occurred: 'No such file or directory (os error 2)'"},
      {E::data_corruption(DataCorruption::in_file("meta.json", "Meta file does not contain valid utf8 file.")),
       "Data corrupted: 'Data corruption (in file `\"meta.json\"`): Meta file does not contain valid utf8 "
       "file..'"},
      {E::data_corruption(DataCorruption::comment_only("bad")), "Data corrupted: 'Data corruption: bad.'"},
      {E::poisoned(), "A thread holding the locked panicked and poisoned the lock"},
      {E::field_not_found("title"), "The field does not exist: 'title'"},
      {E::invalid_argument("no schema passed"), "An invalid argument was passed: 'no schema passed'"},
      {E::error_in_thread("boom"), "An error occurred in a thread: 'boom'"},
      {E::index_builder_missing_argument("schema"),
       "Missing required index builder argument when open/create index: 'schema'"},
      {E::schema_error("differs"), "Schema error: 'differs'"},
      {E::system_error("x"), "System error.'x'"},
      {E::incompatible_index(Incompatibility::index_mismatch(engine_version(), v0140)),
       "Library version: 7, index version: 3. Change sorvane to a version compatible with index format 3 "
       "(e.g. 0.14.x) and rebuild your project."},
      {E::incompatible_index({Incompatibility::CompressionMismatch{"lz4", "zstd"}}),
       "Library was compiled with lz4 compression, index was compressed with zstd. Change the feature flag "
       "to zstd and rebuild the library"},
      {E::internal_error("oops"), "Internal error: 'oops'"},
      {E::deserialize_error({DeserializeError::TypeMismatch{StoredValueType::U64, StoredValueType::Date}}),
       "Deserialize error: Type Mismatch: Expected U64 but found Date"},
      {E::deserialize_error({DeserializeError::UnsupportedType{StoredValueType::JSONObject}}),
       "Deserialize error: Unsupported Type: JSONObject cannot be deserialized from the given visitor"},
      {E::deserialize_error({DeserializeError::CorruptedValue{eof}}),
       "Deserialize error: The value could not be read: failed to fill whole buffer"},
      {E::deserialize_error({DeserializeError::Custom{"plain"}}), "Deserialize error: plain"},
      {E::deserialize_error({DeserializeError::UnsupportedVersion{3, 2}}),
       "Deserialize error: Version 3, Max version supported: 2"},
  };
  // All rows run even if one fails, since EXPECT does not stop the test.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.message);
    // rfind with position 0 can match only at the start, so a result of 0 means that the debug
    // text begins with the kind's name.
    EXPECT_EQ(c.error.debug().rfind(engine_error_kind_name(c.error.kind()), 0), 0u) << c.error.debug();
  }
}

// Calls display() on the directory errors themselves, without the engine's prefix. The forms of
// nested values differ by row: the failed temporary directory shows the I/O error's display text,
// the other I/O rows its debug text. Only some rows put the path in double quotes, so each one is
// spelled out.
TEST(EngineError, NestedDirectoryErrorsShownAlone) {
  const IoError eof = IoError::unexpected_eof();
  // Taken from the error itself, so these rows check the text around it and do not depend on its
  // exact debug wording.
  const std::string eof_debug = eof.debug();
  // Both strings are made while the table is built, so the loop only compares them.
  struct Case {
    std::string shown;
    std::string expected;
  } cases[] = {
      {OpenDirectoryError{OpenDirectoryError::DoesNotExist{"/d"}}.display(), "Directory does not exist: '/d'."},
      {OpenDirectoryError{OpenDirectoryError::NotADirectory{"/d"}}.display(),
       "Path exists but is not a directory: '/d'."},
      {OpenDirectoryError{OpenDirectoryError::FailedToCreateTempDir{eof}}.display(),
       "Failed to create a temporary directory: 'failed to fill whole buffer'."},
      {OpenDirectoryError{OpenDirectoryError::IoErrorVariant{eof, "/d"}}.display(),
       "IoError '" + eof_debug + "' while create directory in: '\"/d\"'."},
      {OpenReadError::file_does_not_exist("meta.json").display(), "Files does not exist: \"meta.json\""},
      {OpenReadError::io_error(eof, "a.store").display(),
       "IoError: '" + eof_debug + "' happened while opening the following file for Read: a.store."},
      {OpenReadError::incompatible_index(Incompatibility::index_mismatch(engine_version(), {0, 26, 0, 8})).display(),
       "Index version unsupported: Library version: 7, index version: 8. Change sorvane to a version "
       "compatible with index format 8 (e.g. 0.26.x) and rebuild your project."},
      {OpenWriteError::file_already_exists("a.idx").display(), "File already exists: 'a.idx'"},
      {OpenWriteError::io_error(eof, "a.idx").display(),
       "IoError '" + eof_debug + "' while opening file for write: 'a.idx'."},
      {E::open_read(OpenReadError::io_error(eof, "a.store")).display(),
       "Failed to open file for read: 'IoError { io_error: " + eof_debug + ", filepath: \"a.store\" }'"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
}

TEST(EngineError, Conversions) {
  // Index format 3 against the engine's own version gives an open-read error that holds an
  // incompatibility, the one case where the two conversions differ.
  const auto incompatible =
      OpenReadError::incompatible_index(Incompatibility::index_mismatch(engine_version(), {0, 14, 0, 3}));
  // from_open_read unwraps the incompatibility into its own kind.
  EXPECT_EQ(E::from_open_read(incompatible).kind(), E::Kind::IncompatibleIndex);
  // open_read keeps the same error wrapped, incompatibility included.
  EXPECT_EQ(E::open_read(incompatible).kind(), E::Kind::OpenReadError);
  // A missing file holds no incompatibility, so here from_open_read gives the same kind as
  // open_read.
  EXPECT_EQ(E::from_open_read(OpenReadError::file_does_not_exist("x")).kind(), E::Kind::OpenReadError);
  // The source is the nested error's message alone, without the "Failed to open file for read"
  // prefix.
  EXPECT_EQ(E::open_read(OpenReadError::file_does_not_exist("x")).source_display(), "Files does not exist: \"x\"");
  // A system error carries plain text and no nested error, so it has no source.
  EXPECT_EQ(E::system_error("x").source_display(), std::nullopt);
}

}  // namespace
}  // namespace sorvane
