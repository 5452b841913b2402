/*
 * Opens a columnar file from its end and finds columns by name. The tail gives the directory
 * length, which splits the rest of the file into column bytes and directory. Lookups then scan the
 * directory and cut one slice per matching key out of the column bytes, without reading them.
 */
#include "sorvane-columnar/columnar_reader.h"

#include "sorvane-columnar/columnar_serializer.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-sstable/block_reader.h"

namespace sorvane::columnar {

IoResult<std::shared_ptr<const ColumnarReader>> ColumnarReader::open(const FileSlice& file) {
  const size_t len = file.len();
  // Sizes are unsigned, so this must come before the subtraction, which would otherwise wrap for a
  // short file.
  if (len < kColumnarTailLen) return err(IoError::invalid_data("Invalid data"));
  SORVANE_ASSIGN_OR_RETURN(auto tail, file.read_range(len - kColumnarTailLen, len));
  const uint64_t directory_len = load_u64_le(tail.data());
  const uint32_t num_rows = load_u32_le(tail.data() + 8);
  const uint32_t format_version = load_u32_le(tail.data() + 12);
  const uint32_t magic = load_u32_le(tail.data() + 16);
  if (magic != kColumnarMagic || (format_version != 1 && format_version != 2)) {
    return err(IoError::invalid_data("Invalid data"));
  }
  const size_t body_len = len - kColumnarTailLen;
  if (directory_len > body_len) return err(IoError::invalid_data("Invalid data"));
  // With 1000 bytes, a 20-byte tail and an 80-byte directory, columns take 0..900 and the
  // directory 900..980.
  const size_t columns_end = body_len - directory_len;
  SORVANE_ASSIGN_OR_RETURN(auto directory, SSTable::open(file.slice(columns_end, body_len), SSTableValueKind::Range));
  return std::shared_ptr<const ColumnarReader>(
      new ColumnarReader(file.slice(0, columns_end), std::move(directory), num_rows, format_version));
}

IoResult<std::vector<DynamicColumnHandle>> ColumnarReader::read_columns(std::string_view column_name) const {
  std::vector<uint8_t> lower(column_name.begin(), column_name.end());
  // For "a" the bounds are 61 00 and 61 01, so the keys of "ab", which begin 61 62, stay outside.
  lower.push_back(0x00);
  // The successor of a prefix ending in 0x00: the same with 0x01.
  std::vector<uint8_t> upper = lower;
  upper.back() = 0x01;
  SORVANE_ASSIGN_OR_RETURN(auto stream, directory_.stream_range(FstBound::included(lower), FstBound::excluded(upper)));
  std::vector<DynamicColumnHandle> handles;
  for (;;) {
    SORVANE_ASSIGN_OR_RETURN(auto advanced, stream.advance());
    if (!advanced) break;
    const auto key = stream.key();
    if (key.empty()) return err(IoError::invalid_data("Empty column name."));
    const uint8_t code = key.back();
    const auto type = column_type_from_code(code);
    if (!type) return err(IoError::invalid_data("Unknown column code `" + std::to_string(code) + "`"));
    const SSTableRange range = stream.value();
    // An empty range is accepted, as is one ending exactly at the end of the column area.
    if (range.start > range.end || range.end > column_data_.len()) return err(sstable_corruption());
    handles.push_back(DynamicColumnHandle{column_data_.slice(range.start, range.end), format_version_, *type});
  }
  return handles;
}

}  // namespace sorvane::columnar
