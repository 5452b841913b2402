/*
 * Frames column bodies that the caller writes: each body's byte range is noted in an in-memory
 * directory, which follows the last body together with a fixed-size tail.
 */
#include "sorvane-columnar/columnar_serializer.h"

#include "sorvane-common/little_endian.h"

namespace sorvane::columnar {

void make_column_key(std::span<const uint8_t> name, ColumnType type, std::vector<uint8_t>& key) {
  key.assign(name.begin(), name.end());
  key.push_back(0x00);
  key.push_back(static_cast<uint8_t>(type));
}

// directory_ writes through directory_out_ into directory_bytes_, so the members must be
// constructed in that order.
ColumnarSerializer::ColumnarSerializer(Writer& out)
    : out_(out), directory_out_(directory_bytes_), directory_(directory_out_, SSTableValueKind::Range) {}

Writer& ColumnarSerializer::start_column(std::span<const uint8_t> key) {
  key_.assign(key.begin(), key.end());
  // Offsets count from the first byte written through this object.
  column_start_ = out_.written_bytes();
  return out_;
}

IoResult<void> ColumnarSerializer::end_column() {
  return directory_.insert_dict_key(key_, SSTableRange{column_start_, out_.written_bytes()});
}

IoResult<void> ColumnarSerializer::finalize(uint32_t num_rows) {
  // Must come first: directory_bytes_ is complete only after this.
  if (auto r = directory_.finish_with_index_v3(); !r) return r;
  if (auto r = out_.write_all(directory_bytes_); !r) return r;
  if (auto r = write_u64(directory_bytes_.size(), out_); !r) return r;
  if (auto r = write_u32(num_rows, out_); !r) return r;
  if (auto r = write_u32(kColumnarFormatVersion, out_); !r) return r;
  if (auto r = write_u32(kColumnarMagic, out_); !r) return r;
  return out_.flush();
}

}  // namespace sorvane::columnar
