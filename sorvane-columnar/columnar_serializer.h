#pragma once
// ColumnarSerializer: writes the frame of a ".fast" file around column
// bodies that its caller writes (the columnar writer, the columnar merge).
//
//   ColumnarSerializer s(out);
//   Writer& w = s.start_column(key);   // key: name, 0x00, type code
//   ... write the column body to w ...
//   s.end_column();                    // directory entry key -> [start, end)
//   s.finalize(num_rows);              // directory, tail, flush
//
// Columns must be started in strictly increasing key order. The directory
// SSTable is built in memory and written after the last column, followed
// by u64 directory length, u32 rows, u32 version 2, u32 magic 0x42777102.
// The caller terminates the underlying file (its footer) afterwards.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sorvane-columnar/column_type.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"
#include "sorvane-sstable/sstable_writer.h"

namespace sorvane::columnar {

inline constexpr uint32_t kColumnarFormatVersion = 2;
inline constexpr uint32_t kColumnarMagic = 0x42777102;
inline constexpr size_t kColumnarTailLen = 20;

// name bytes, 0x00, type code.
void make_column_key(std::span<const uint8_t> name, ColumnType type, std::vector<uint8_t>& key);

class ColumnarSerializer {
 public:
  explicit ColumnarSerializer(Writer& out);
  ColumnarSerializer(const ColumnarSerializer&) = delete;
  ColumnarSerializer& operator=(const ColumnarSerializer&) = delete;

  // The writer to put the column's body into.
  Writer& start_column(std::span<const uint8_t> key);
  IoResult<void> end_column();
  IoResult<void> finalize(uint32_t num_rows);

 private:
  CountingWriter out_;
  std::vector<uint8_t> directory_bytes_;
  VecWriter directory_out_;
  SSTableWriter directory_;
  std::vector<uint8_t> key_;
  uint64_t column_start_ = 0;
};

}  // namespace sorvane::columnar
