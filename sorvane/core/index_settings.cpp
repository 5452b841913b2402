/*
 * Converts the index settings between JSON and memory. Reading hands the compression key to a name
 * parser that accepts only "none"; the other two keys are default fields. Writing keeps the
 * reader's key order, and its output reads back as equal settings.
 */
#include "sorvane/core/index_settings.h"

#include <string_view>

#include "sorvane-common/json_read.h"
#include "sorvane-common/json_writer.h"

namespace sorvane {

Result<void> deserialize_docstore_compressor(JsonReader& r, DocstoreCompressor& out) {
  // Peeking first turns a number or an object into a type error, so read_scalar only meets strings
  // here.
  SORVANE_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind != JsonPeek::String) return err(invalid_type(r, "a string"));
  SORVANE_ASSIGN_OR_RETURN(auto scalar, r.read_scalar());
  const std::string& name = scalar.s;
  if (name == "none") {
    out = DocstoreCompressor::None;
    return ok();
  }
  if (name == "lz4") {
    return err(r.error("unsupported variant `lz4`, please enable Sorvane's `lz4-compression` feature"));
  }
  // A prefix match, so "zstd(1)" gets this text instead of the unknown-variant one.
  if (name.size() >= 4 && name.starts_with("zstd")) {
    return err(r.error("unsupported variant `zstd`, please enable Sorvane's `zstd-compression` feature"));
  }
  static constexpr std::string_view kNames[] = {"none"};
  return err(r.error(unknown_variant_text(name, kNames)));
}

Result<void> read_json(JsonReader& r, IndexSettings& out) {
  return read_record(
      r, "IndexSettings",
      {JsonField{"docstore_compression", false,
                 [&out](JsonReader& rr) { return deserialize_docstore_compressor(rr, out.docstore_compression); }},
       default_field("docstore_compress_dedicated_thread", out.docstore_compress_dedicated_thread),
       default_field("docstore_blocksize", out.docstore_blocksize)});
}

void write_json(JsonWriter& w, const IndexSettings& settings) {
  w.begin_object();
  w.key("docstore_compression");
  // Fixed text, because None is the enum's only value; a second enumerator would need its own name
  // here.
  w.value("none");
  // Left out when true: the reader's default restores it.
  if (!settings.docstore_compress_dedicated_thread) {
    w.key("docstore_compress_dedicated_thread");
    w.value(false);
  }
  w.key("docstore_blocksize");
  w.value(settings.docstore_blocksize);
  w.end_object();
}

}  // namespace sorvane
