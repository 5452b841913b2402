/*
 * Converts index metadata to the JSON text of meta.json and back. Saving copies an IndexMeta into
 * its untracked form, serializes that and replaces the file atomically. Loading checks the bytes
 * as UTF-8, parses them into the untracked form and only then registers the segments in the
 * inventory, so a file that can't be parsed adds nothing to it.
 */
#include "sorvane/core/index_meta.h"

#include "sorvane-common/debug_text.h"
#include "sorvane-common/json_read.h"
#include "sorvane-common/json_writer.h"
#include "sorvane/schema/schema_json.h"

namespace sorvane {

namespace {

// For a file that was read but whose content is unusable; a failed read is reported as an
// open_read error instead.
EngineError meta_corrupted(std::string comment) {
  return EngineError::data_corruption(DataCorruption::in_file(kMetaFileName, std::move(comment)));
}

void write_segment(JsonWriter& w, const InnerSegmentMeta& segment) {
  w.begin_object();
  w.key("segment_id");
  w.value(segment.segment_id.uuid_string());
  w.key("max_doc");
  w.value(segment.max_doc);
  w.key("deletes");
  // The deletes key is written either way, with null for a segment without deletes, whereas a
  // missing payload drops its key altogether.
  if (segment.deletes) {
    w.begin_object();
    w.key("num_deleted_docs");
    w.value(segment.deletes->num_deleted_docs);
    w.key("opstamp");
    w.value(segment.deletes->opstamp);
    w.end_object();
  } else {
    w.null();
  }
  w.end_object();
}

}  // namespace

// Copies every part and leaves this object and its tracked segments as they were, so saving
// doesn't consume the metadata.
UntrackedIndexMeta IndexMeta::untracked() const {
  UntrackedIndexMeta out;
  out.segments.reserve(segments.size());
  for (const auto& s : segments) out.segments.push_back(s.inner());
  out.index_settings = index_settings;
  out.schema = schema;
  out.opstamp = opstamp;
  out.payload = payload;
  return out;
}

Result<void> deserialize_opstamp(JsonReader& r, uint64_t& out) { return read_json(r, out); }

Result<void> deserialize_payload(JsonReader& r, std::optional<std::string>& out) { return read_json(r, out); }

// Fields are read straight into out, so after an error it may be partly filled. load_metas passes
// a local object and drops it in that case.
Result<void> read_json(JsonReader& r, UntrackedIndexMeta& out) {
  return read_record(
      r, "UntrackedIndexMeta",
      {required_field("segments", out.segments),
       // May be left out of an object, not off the array form.
       JsonField{
           "index_settings", false, [&out](JsonReader& rr) { return read_json(rr, out.index_settings); }, {}, false},
       JsonField{"schema", true,
                 [&out](JsonReader& rr) -> Result<void> {
                   // Parsed into a separate object first, so a schema that fails to parse leaves
                   // out.schema alone.
                   SORVANE_ASSIGN_OR_RETURN(auto schema, Schema::deserialize(rr));
                   out.schema = std::move(schema);
                   return ok();
                 }},
       JsonField{"opstamp", true, [&out](JsonReader& rr) { return deserialize_opstamp(rr, out.opstamp); }},
       JsonField{
           "payload", false, [&out](JsonReader& rr) { return deserialize_payload(rr, out.payload); }, {}, false}});
}

std::string serialize_index_meta(const UntrackedIndexMeta& meta) {
  // Keys appear in the order of the calls below, with index_settings ahead of segments, unlike the
  // field list used for reading.
  JsonWriter w(JsonStyle::Pretty);
  w.begin_object();
  w.key("index_settings");
  write_json(w, meta.index_settings);
  w.key("segments");
  w.begin_array();
  for (const auto& segment : meta.segments) write_segment(w, segment);
  w.end_array();
  w.key("schema");
  write_json(w, meta.schema);
  w.key("opstamp");
  w.value(meta.opstamp);
  // With no payload the key is left out, which the reader accepts because it marks that field as
  // not required.
  if (meta.payload) {
    w.key("payload");
    w.value(*meta.payload);
  }
  w.end_object();
  std::string text = w.take();
  text.push_back('\n');
  return text;
}

EngineResult<IndexMeta> load_metas(const IndexDirectory& directory, const SegmentMetaInventory& inventory) {
  auto bytes = directory.atomic_read(kMetaFileName);
  if (!bytes) return err(EngineError::open_read(bytes.error()));
  // A view into bytes, not a copy, so bytes must stay alive until the last use of text, in the
  // parse error below.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Done before parsing because the parse error quotes the whole text.
  if (!is_valid_utf8(text)) return err(meta_corrupted("Meta file does not contain valid utf8 file."));

  UntrackedIndexMeta untracked;
  auto parsed = read_json_text(text, [&untracked](JsonReader& r) { return read_json(r, untracked); });
  if (!parsed) {
    // Separates the message from its position, so that the report can give line and column as
    // fields of their own.
    const JsonErrorParts parts = split_json_error(parsed.error());
    return err(meta_corrupted("Meta file cannot be deserialized. Error(" + debug_quoted(parts.message) +
                              ", line: " + std::to_string(parts.line) + ", column: " + std::to_string(parts.column) +
                              "). Content: " + debug_quoted(text)));
  }

  IndexMeta meta;
  meta.index_settings = untracked.index_settings;
  meta.segments.reserve(untracked.segments.size());
  for (auto& segment : untracked.segments) {
    // Each segment is moved out, so untracked.segments must not be used after this loop. The
    // metadata keeps the file's segment order.
    meta.segments.push_back(SegmentMeta::track(inventory, std::move(segment), /*temp_store_listed=*/false));
  }
  meta.schema = std::move(untracked.schema);
  meta.opstamp = untracked.opstamp;
  meta.payload = std::move(untracked.payload);
  return meta;
}

EngineResult<void> save_metas(const IndexMeta& meta, const IndexDirectory& directory) {
  // Must outlive the write below, which is handed a pointer into this string.
  const std::string text = serialize_index_meta(meta.untracked());
  // Syncing first puts the folder entries of files the new metadata names on disk before meta.json
  // refers to them; otherwise a crash could leave it naming files that are gone. If the sync
  // fails, the old meta.json stays in place.
  if (auto r = directory.sync_directory(); !r) return err(EngineError::io_error(r.error()));
  if (auto r = directory.atomic_write(kMetaFileName, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
      !r) {
    return err(EngineError::io_error(r.error()));
  }
  return ok();
}

}  // namespace sorvane
