#pragma once
// SSTable: an opened sorted string table (layout in sstable_writer.h), index
// version 2 or 3. Immutable and shareable; streams and ord_to_str keep
// their own buffers.
//
// The table's value kind is not stored in it: the opener says what it holds
// (Void for term dictionaries, Range for a column directory).
//
//   auto table = SSTable::open(slice, SSTableValueKind::Void);
//   auto s = table->stream_range(FstBound::included(lo), FstBound::excluded(hi));
//   while (*s->advance()) use(s->key(), s->term_ord());

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sorvane-common/file_slice.h"
#include "sorvane-common/io_result.h"
#include "sorvane-fst/fst_stream.h"
#include "sorvane-sstable/block_addr.h"
#include "sorvane-sstable/block_reader.h"
#include "sorvane-sstable/sstable_index.h"

namespace sorvane {

// The keys of an SSTable between two bounds, with their values and
// ordinals. Keys below the lower bound in the first block are read and
// counted but not returned.
class SSTableStreamer {
 public:
  // Moves to the next key: false at the end of the range or the table.
  IoResult<bool> advance();

  std::span<const uint8_t> key() const { return reader_.key(); }
  uint64_t term_ord() const { return ord_; }
  // The value of a Range table (zero for a Void table).
  SSTableRange value() const;

 private:
  friend class SSTable;
  SSTableStreamer(OwnedBytes bytes, SSTableValueKind kind, FstBound lower, FstBound upper,
                  std::optional<uint64_t> first_ordinal);

  SSTableBlockReader reader_;
  SSTableValueKind kind_;
  FstBound lower_;
  FstBound upper_;
  uint64_t ord_ = 0;
  bool started_;  // whether ord_ holds a key's ordinal yet
  bool done_ = false;
};

class SSTable {
 public:
  // Errors: fewer than 20 bytes, or a version 3 index shorter than its u64
  // FST length ("failed to fill whole buffer"); a version
  // other than 2 and 3 ("Unsupported sstable version, expected one of
  // [2, 3], found N"); an unreadable index ("SSTable corruption").
  static IoResult<SSTable> open(const FileSlice& table, SSTableValueKind kind = SSTableValueKind::Void);

  uint64_t num_keys() const { return num_keys_; }
  uint32_t index_version() const { return version_; }
  const SSTableIndex& index() const { return index_; }

  IoResult<SSTableStreamer> stream_range(const FstBound& lower, const FstBound& upper) const;
  IoResult<SSTableStreamer> stream() const { return stream_range(FstBound::unbounded(), FstBound::unbounded()); }

  // Puts the key of `ordinal` into `out`: false when the ordinal is past the
  // last key; "Not valid utf-8" (and `out` emptied) when the key is not text.
  IoResult<bool> ord_to_str(uint64_t ordinal, std::string& out) const;

 private:
  SSTable(FileSlice data, uint64_t num_keys, uint32_t version, SSTableIndex index, SSTableValueKind kind)
      : data_(std::move(data)), num_keys_(num_keys), version_(version), index_(std::move(index)), kind_(kind) {}

  // The bytes of blocks [from.start, to.end), checked against the data.
  IoResult<OwnedBytes> read_blocks(uint64_t start, uint64_t end) const;

  FileSlice data_;  // the table up to the index offset
  uint64_t num_keys_;
  uint32_t version_;
  SSTableIndex index_;
  SSTableValueKind kind_;
};

}  // namespace sorvane
