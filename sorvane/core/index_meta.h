#pragma once
// meta.json: the root record of an index folder. Nothing else says which
// segments are committed: a reader opens exactly the segments it names.
//
// Written form (pretty, two-space indent, then one line feed):
//   {
//     "index_settings": {...},           index_settings.h
//     "segments": [
//       {
//         "segment_id": "8-4-4-4-12 hex",
//         "max_doc": N,
//         "deletes": null | {"num_deleted_docs": D, "opstamp": S}
//       }
//     ],
//     "schema": [...],                   the schema's JSON form
//     "opstamp": S,
//     "payload": "text"                  only when there is a payload
//   }
// Read leniently: members in any order, unknown keys skipped, a key given
// twice refused, the first missing required key ("segments", "schema",
// "opstamp") reported, "index_settings" and "payload" optional; or as the
// array [segments, index_settings, schema, opstamp, payload] with every
// element present (payload may be null). Nesting depth at most 128.
//
// The file is only ever replaced whole through the managed directory's
// atomic write, so a reader sees the old or the new record, never a mix.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sorvane-common/result.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/core/index_settings.h"
#include "sorvane/core/segment_meta.h"
#include "sorvane/directory/index_directory.h"
#include "sorvane/schema/schema.h"

namespace sorvane {

class JsonReader;

inline constexpr const char* kMetaFileName = "meta.json";

// The record as stored. Member order is the order of the array form.
struct UntrackedIndexMeta {
  std::vector<InnerSegmentMeta> segments;
  IndexSettings index_settings;
  Schema schema;
  uint64_t opstamp = 0;
  std::optional<std::string> payload;
};

// The record in memory: every segment a tracked SegmentMeta.
struct IndexMeta {
  IndexSettings index_settings;
  std::vector<SegmentMeta> segments;
  Schema schema;
  uint64_t opstamp = 0;
  std::optional<std::string> payload;

  UntrackedIndexMeta untracked() const;
};

// An unsigned 64-bit integer ("u64").
Result<void> deserialize_opstamp(JsonReader& r, uint64_t& out);
// null: no payload; otherwise a string.
Result<void> deserialize_payload(JsonReader& r, std::optional<std::string>& out);
// The whole record ("struct UntrackedIndexMeta").
Result<void> read_json(JsonReader& r, UntrackedIndexMeta& out);

// The text of meta.json, final line feed included.
std::string serialize_index_meta(const UntrackedIndexMeta& meta);

// Reads meta.json and tracks each segment in `inventory` (temporary store
// not listed). A missing or unreadable file is OpenReadError carrying the
// read error; bytes that are not UTF-8 or not a valid record are
// DataCorruption of "meta.json".
EngineResult<IndexMeta> load_metas(const IndexDirectory& directory, const SegmentMetaInventory& inventory);

// Writes meta.json whole: syncs the folder, then the atomic write (which
// records "meta.json" as managed). A failure is IoError and leaves the old
// file in place.
EngineResult<void> save_metas(const IndexMeta& meta, const IndexDirectory& directory);

}  // namespace sorvane
