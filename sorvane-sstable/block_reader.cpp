/*
 * Turns table bytes into keys and values, one block at a time. Loading a block moves the unread
 * remainder past it, decodes the values at its front and leaves the key bytes behind them as a
 * shrinking view; each key step then consumes that view and extends the prefix kept from the
 * previous key. Callers alternate the two: load, step until false, load again. The value accessors
 * depend on the position that a successful key step sets.
 */
#include "sorvane-sstable/block_reader.h"

#include "sorvane-common/little_endian.h"
#include "sorvane-sstable/leb128.h"

namespace sorvane {

IoError sstable_corruption() { return IoError::invalid_data("SSTable corruption"); }
IoError sstable_block_cut_short() { return IoError(IoErrorKind::UnexpectedEof, "failed to read block content"); }

size_t SSTableBlockReader::values_in_block() const {
  switch (kind_) {
    case SSTableValueKind::Void: return 0;
    case SSTableValueKind::Range: return ranges_.size();
    case SSTableValueKind::BlockAddr: return addrs_.size();
  }
  return 0;
}

IoResult<bool> SSTableBlockReader::read_block() {
  keys_ = {};
  index_ = 0;
  if (ended_ || rest_.is_empty()) return false;
  if (rest_.len() < 4) return err(IoError(IoErrorKind::UnexpectedEof, "failed to read block_len"));
  const uint32_t n = load_u32_le(rest_.data());
  if (n < 2) {
    ended_ = true;
    return false;
  }
  // n counts the flag byte too: length 5 means 4 content bytes and a block of 9 bytes in all,
  // hence the 5 + (n - 1) here.
  if (rest_.len() < 5 || rest_.len() - 5 < n - 1) return err(sstable_block_cut_short());
  const uint8_t flag = rest_[4];
  if (flag == 1) return err(IoError(IoErrorKind::Unsupported, "zstd-compression feature is not enabled"));
  keys_ = rest_.bytes().subspan(5, n - 1);
  rest_ = rest_.slice_from(4 + size_t{n});
  // Prefixes do not cross blocks: the first key of a block can keep nothing.
  key_.clear();
  if (auto r = decode_values(); !r) {
    keys_ = {};
    return r.take_err();
  }
  return true;
}

IoResult<void> SSTableBlockReader::decode_values() {
  ranges_.clear();
  addrs_.clear();
  auto next = [&]() -> IoResult<uint64_t> {
    auto v = leb128_decode(keys_);
    if (!v) return err(sstable_block_cut_short());
    return *v;
  };
  switch (kind_) {
    case SSTableValueKind::Void: return ok();
    case SSTableValueKind::Range: {
      SORVANE_ASSIGN_OR_RETURN(auto count, next());
      if (count > keys_.size()) return err(sstable_block_cut_short());  // one byte per point at least
      // Sized once: growing by doubling made a block's decode cost a copy of
      // its ranges per doubling.
      ranges_.reserve(count > 0 ? count - 1 : 0);
      // count points give count - 1 ranges: deltas 0, 10, 15 are points 0, 10, 25, so the ranges
      // are 0..10 and 10..25.
      uint64_t point = 0;
      for (uint64_t i = 0; i < count; ++i) {
        SORVANE_ASSIGN_OR_RETURN(auto d, next());
        if (i > 0 && point + d < point) return err(sstable_corruption());
        const uint64_t p = i == 0 ? d : point + d;
        if (i > 0) ranges_.push_back({point, p});
        point = p;
      }
      return ok();
    }
    case SSTableValueKind::BlockAddr: {
      SORVANE_ASSIGN_OR_RETURN(auto count, next());
      SORVANE_ASSIGN_OR_RETURN(auto start, next());
      // A length and an ordinal delta take at least one byte each, so this bounds the reserve
      // below.
      if (count > keys_.size() / 2) return err(sstable_block_cut_short());
      addrs_.reserve(count);
      uint64_t s = start, ordinal = 0;
      for (uint64_t i = 0; i < count; ++i) {
        SORVANE_ASSIGN_OR_RETURN(auto len, next());
        SORVANE_ASSIGN_OR_RETURN(auto delta, next());
        ordinal += delta;
        addrs_.push_back({s, s + len, ordinal});
        s += len;
      }
      return ok();
    }
  }
  return ok();
}

IoResult<bool> SSTableBlockReader::next_key() {
  if (keys_.empty()) return false;
  size_t keep, add;
  const uint8_t header = keys_[0];
  keys_ = keys_.subspan(1);
  // 0x01 announces explicit LEB128 lengths; otherwise the nibbles hold them, so 0x32 keeps 2 bytes
  // and adds 3.
  if (header == 0x01) {
    const auto k = leb128_decode(keys_);
    const auto a = k ? leb128_decode(keys_) : std::nullopt;
    if (!a) return err(sstable_block_cut_short());
    if (*k > key_.size()) return err(sstable_corruption());
    keep = *k;
    if (*a > keys_.size()) return err(sstable_block_cut_short());
    add = *a;
  } else {
    keep = header & 0x0F;
    add = header >> 4;
  }
  if (keep > key_.size()) return err(sstable_corruption());
  if (add > keys_.size()) return err(sstable_block_cut_short());
  key_.resize(keep);
  key_.insert(key_.end(), keys_.begin(), keys_.begin() + static_cast<long>(add));
  keys_ = keys_.subspan(add);
  keep_ = keep;
  ++index_;
  // A key without a value must fail here, because the accessors use index_ - 1 directly as the
  // position in the value vectors.
  if (kind_ != SSTableValueKind::Void && index_ > values_in_block()) return err(sstable_corruption());
  return true;
}

}  // namespace sorvane
