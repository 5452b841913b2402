#pragma once

#include "sorvane-common/json_reader.h"
#include "sorvane-common/json_writer.h"
#include "sorvane-common/result.h"
#include "sorvane/schema/field_entry.h"
#include "sorvane/schema/schema.h"

namespace sorvane {

// The JSON form of a schema: an array of field entries in id order, each
//
//   {"name": <text>, "type": <"text" | "u64" | ... | "ip_addr">, "options": {...}}
//
// with the options record of its type. Reading is strict: unknown keys are
// skipped, a key given twice is refused, the first missing required key is
// reported, and records may also be given positionally (as arrays). A
// repeated field name fails with "Field already exists in schema <name>".
//
// Written form, keys in this order ("coerce" only when true):
//   text        "indexing" (only when indexed), "stored", "fast", "coerce"
//   u64/i64/f64/bool  "indexed", "fieldnorms", "fast", "stored", "coerce"
//   date        "indexed", "fieldnorms", "fast", "stored", "precision"
//   facet       "stored"
//   bytes       "indexed", "fieldnorms", "fast", "stored"
//   json_object "stored", "indexing" (null when not indexed), "fast",
//               "expand_dots_enabled"
//   ip_addr     "fast", "stored", "indexed", "fieldnorms"
//   indexing    "record", "fieldnorms", "tokenizer"
//   fast of text and JSON fields: true/false or {"with_tokenizer": <name>}
// Reading a written schema gives back an equal schema.

// Reads the schema value (the "schema" array of meta.json).
Result<void> read_json(JsonReader& r, Schema& out);
Result<Schema> schema_deserialize(JsonReader& r);

// The options records, as the meta file holds them.
Result<void> read_json(JsonReader& r, TextFieldIndexing& out);
Result<void> read_json(JsonReader& r, FastFieldTextOptions& out);
Result<void> read_json(JsonReader& r, TextOptions& out);
Result<void> read_json(JsonReader& r, NumericOptions& out);
Result<void> read_json(JsonReader& r, DateOptions& out);
Result<void> read_json(JsonReader& r, FacetOptions& out);
Result<void> read_json(JsonReader& r, BytesOptions& out);
Result<void> read_json(JsonReader& r, JsonObjectOptions& out);
Result<void> read_json(JsonReader& r, IpAddrOptions& out);

void write_json(JsonWriter& w, const Schema& schema);
void write_json(JsonWriter& w, const FieldEntry& entry);

}  // namespace sorvane
