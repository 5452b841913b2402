#pragma once
// IndexSettings: the document-store settings of an index, kept in meta.json
// as "index_settings".
//
//   docstore_compression                "none", the only compression (default)
//   docstore_compress_dedicated_thread  compress store blocks on the
//                                       "docstore-compressor-thread"
//                                       (default true; written only when false)
//   docstore_blocksize                  target store block size in bytes
//                                       (default 16384)
// Read from an object (any key may be absent, unknown keys skipped, a key
// given twice refused) or from an array of the values in that order, which
// may end early ("struct IndexSettings").

#include <cstddef>
#include <cstdint>

#include "sorvane-common/result.h"

namespace sorvane {

class JsonReader;
class JsonWriter;

enum class DocstoreCompressor { None };

struct IndexSettings {
  DocstoreCompressor docstore_compression = DocstoreCompressor::None;
  bool docstore_compress_dedicated_thread = true;
  size_t docstore_blocksize = 16384;

  friend bool operator==(const IndexSettings&, const IndexSettings&) = default;
};

// The compression name: "none" reads; "lz4" and any text of four or more
// characters that begins with "zstd" name compressions this engine is built
// without (their own texts); anything else is an unknown variant.
Result<void> deserialize_docstore_compressor(JsonReader& r, DocstoreCompressor& out);

Result<void> read_json(JsonReader& r, IndexSettings& out);
void write_json(JsonWriter& w, const IndexSettings& settings);

}  // namespace sorvane
