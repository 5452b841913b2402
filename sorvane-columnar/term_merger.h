#pragma once
// TermMerger: walks the sorted dictionaries of one column of several
// inputs at once and yields every distinct key once, in increasing byte
// order (a proper prefix first), with the inputs that hold it.
//
//   TermMerger merger(std::move(streams));        // (segment ordinal, stream)
//   while (*merger.advance()) {
//     use(merger.key());
//     for (const auto& item : merger.current_items()) item.segment_ord, item.term_ord();
//   }
//
// Items sit in a binary min-heap ordered by (current key, segment ordinal);
// the current items are those positioned on the key last returned, in
// ascending segment ordinal. Each advance moves every current item one key
// on. A stream whose next key is not above the key it left is damaged and
// fails as invalid data, so the keys handed out strictly increase. Read
// errors of a stream are returned as they are.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane-sstable/sstable.h"

namespace sorvane::columnar {

class TermMerger {
 public:
  struct Item {
    SSTableStreamer streamer;
    uint64_t segment_ord;
    // The ordinal of the current key in its own dictionary, from 0.
    uint64_t term_ord() const { return streamer.term_ord(); }
    std::span<const uint8_t> key() const { return streamer.key(); }
  };

  // All items start as current, none positioned: the first advance moves
  // each to its first key.
  explicit TermMerger(std::vector<std::pair<uint64_t, SSTableStreamer>> streams);

  // True when a next distinct key is available.
  IoResult<bool> advance();
  // The current key; valid after advance returned true.
  std::span<const uint8_t> key() const { return key_; }
  const std::vector<Item>& current_items() const { return current_; }

 private:
  std::vector<Item> heap_;
  std::vector<Item> current_;
  std::vector<uint8_t> key_;
  bool started_ = false;
};

}  // namespace sorvane::columnar
