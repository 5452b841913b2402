#pragma once
// ColumnarReader: an opened ".fast" file (layout in columnar_writer.h).
//
// Opening reads the 20-byte tail (u64 directory length, u32 rows, u32
// format version, u32 magic) and the directory SSTable's footer and index;
// columns are read only when a caller opens them. A wrong magic, a version
// other than 1 and 2, a file shorter than the tail or a directory longer
// than the file give "Invalid data".
//
// read_columns(name) streams the directory keys name + 0x00 .. name + 0x01
// (exclusive) and returns one handle per column of that name, in type-code
// order. Every range is checked against the column area ("SSTable
// corruption" when it leaves it). Immutable; shared between threads.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "sorvane-columnar/dynamic_column.h"
#include "sorvane-common/file_slice.h"
#include "sorvane-common/io_result.h"
#include "sorvane-sstable/sstable.h"

namespace sorvane::columnar {

class ColumnarReader {
 public:
  static IoResult<std::shared_ptr<const ColumnarReader>> open(const FileSlice& file);

  IoResult<std::vector<DynamicColumnHandle>> read_columns(std::string_view column_name) const;

  uint32_t num_rows() const { return num_rows_; }
  uint32_t format_version() const { return format_version_; }
  const SSTable& directory() const { return directory_; }
  const FileSlice& column_data() const { return column_data_; }

 private:
  ColumnarReader(FileSlice column_data, SSTable directory, uint32_t num_rows, uint32_t format_version)
      : column_data_(std::move(column_data)),
        directory_(std::move(directory)),
        num_rows_(num_rows),
        format_version_(format_version) {}

  FileSlice column_data_;
  SSTable directory_;
  uint32_t num_rows_;
  uint32_t format_version_;
};

}  // namespace sorvane::columnar
