/*
 * Stores 128-bit values as bit-packed codes and opens the stored bytes again for reading. Writing
 * walks the source twice: the first walk yields the distinct values that shape the space, the
 * second looks up and packs one code per value, and the footer with the ranges comes last. Opening
 * works from the end backwards, rebuilds the ranges and checks every code once, so later reads can
 * decode without an error path. The typed readers share one opened column and turn value bounds
 * into code bounds, which are matched on the packed codes.
 */
#include "sorvane-columnar/compact_space_column.h"

#include <algorithm>

#include "sorvane-common/little_endian.h"
#include "sorvane-common/vint.h"

namespace sorvane::columnar {

namespace {

// The stored footer length includes these bytes, so a length below 8 cannot be valid.
constexpr size_t kPadding = 8;

IoError corrupted_compact_space(const char* what) {
  return IoError::invalid_data(std::string("Corrupted compact space column: ") + what);
}

struct U128Read {
  static u128 read(u128 v) { return v; }
  static u128 bound(u128 v) { return v; }
};
// The most significant byte comes first, so addresses compared byte by byte order like their
// numbers and an address range maps to one numeric range.
struct IpRead {
  static Ipv6Addr read(u128 v) { return ip_from_u128(v); }
  static u128 bound(const Ipv6Addr& v) { return ip_to_u128(v); }
};

template <class T, class Map>
class CompactSpaceValues final : public ColumnValues<T> {
 public:
  explicit CompactSpaceValues(std::shared_ptr<const CompactSpaceColumn> column) : column_(std::move(column)) {}
  T get_val(uint32_t idx) const override { return Map::read(column_->value_at(idx)); }
  void get_row_ids_for_value_range(T lo, T hi, uint32_t start, uint32_t end,
                                   std::vector<uint32_t>& output) const override {
    column_->rows_in_value_range(Map::bound(lo), Map::bound(hi), start, end, output);
  }
  T min_value() const override { return Map::read(column_->min_value()); }
  T max_value() const override { return Map::read(column_->max_value()); }
  uint32_t num_vals() const override { return column_->num_vals(); }

 private:
  std::shared_ptr<const CompactSpaceColumn> column_;
};

// Codes rise with values because ranges are sorted and numbered consecutively, so sorting rows by
// code gives the same order as sorting them by value.
class CompactSpaceCodes final : public ColumnValues<uint64_t> {
 public:
  explicit CompactSpaceCodes(std::shared_ptr<const CompactSpaceColumn> column) : column_(std::move(column)) {}
  uint64_t get_val(uint32_t idx) const override { return column_->code_at(idx); }
  void get_row_ids_for_value_range(uint64_t lo, uint64_t hi, uint32_t start, uint32_t end,
                                   std::vector<uint32_t>& output) const override {
    const uint32_t amplitude = column_->space().amplitude();
    // The bounds are compared while still 64 bits wide: narrowing first would turn 2^32 + 1 into
    // code 1. An oversized hi is only clamped, so 1..UINT64_MAX selects all rows.
    if (lo == 0 || lo > hi || lo > amplitude) return;
    column_->rows_in_code_range(static_cast<uint32_t>(lo), static_cast<uint32_t>(std::min<uint64_t>(hi, amplitude)),
                                start, end, output);
  }
  // Since codes keep the value order, the code of the smallest value is the smallest code; 0,
  // which no value has, stands for a minimum without a code.
  uint64_t min_value() const override { return column_->space().value_to_code(column_->min_value()).value_or(0); }
  uint64_t max_value() const override { return column_->space().value_to_code(column_->max_value()).value_or(0); }
  uint32_t num_vals() const override { return column_->num_vals(); }

 private:
  std::shared_ptr<const CompactSpaceColumn> column_;
};

// Fixed at four bytes, unlike the VInts, so that a reader can find it by counting back from the
// end.
void write_u32_le(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

Ipv6Addr ip_from_u128(u128 value) {
  Ipv6Addr addr;
  // Filled from the last byte, because each step takes the lowest 8 bits: the value 258 ends in
  // the bytes 1, 2.
  for (int i = 15; i >= 0; --i) {
    addr[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  return addr;
}

u128 ip_to_u128(const Ipv6Addr& addr) {
  u128 value = 0;
  for (uint8_t byte : addr) value = (value << 8) | byte;
  return value;
}

namespace {

// Neither the source nor its iterators own the values, so the caller's array must outlive both.
// Each iter() starts again at position 0, which the two-pass writer relies on.
class SpanU128Source final : public U128ValuesSource {
 public:
  explicit SpanU128Source(std::span<const u128> values) : values_(values) {}
  std::unique_ptr<U128Iterator> iter() const override {
    struct Iter final : U128Iterator {
      std::span<const u128> values;
      size_t pos = 0;
      std::optional<u128> next() override {
        if (pos == values.size()) return std::nullopt;
        return values[pos++];
      }
    };
    auto it = std::make_unique<Iter>();
    it->values = values_;
    return it;
  }

 private:
  std::span<const u128> values_;
};

// Keeps `distinct` sorted and free of repeats whenever the values gathered
// since the last pass outnumber the distinct ones, so it never holds much
// more than twice the distinct values.
void compact_distinct(std::vector<u128>& distinct) {
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
}

}  // namespace

IoResult<void> serialize_u128_compact_column(std::span<const u128> values, Writer& out) {
  return serialize_u128_compact_column(SpanU128Source(values), out);
}

IoResult<void> serialize_u128_compact_column(const U128ValuesSource& values, Writer& out) {
  std::vector<u128> distinct;
  uint64_t count = 0;
  {
    size_t compacted = 0;
    auto it = values.iter();
    while (auto value = it->next()) {
      ++count;
      distinct.push_back(*value);
      // Waiting until the size has doubled keeps the total sorting cost low. If a pass leaves 1000
      // distinct values, the next runs at 2000; if it leaves 10, the next runs at 1024.
      if (distinct.size() >= 1024 && distinct.size() >= 2 * compacted) {
        compact_distinct(distinct);
        compacted = distinct.size();
      }
    }
    // Values added since the last pass may be unsorted or repeated, while build_compact_space
    // needs them increasing and distinct, and the footer takes front and back as minimum and
    // maximum.
    compact_distinct(distinct);
  }
  // The 64-bit count cannot wrap here, and the refusal comes before any byte reaches the writer.
  if (count > UINT32_MAX) return err(IoError(IoErrorKind::InvalidInput, "More than 2^32 - 1 values in a column"));
  const auto num_vals = static_cast<uint32_t>(count);
  const CompactSpace space = build_compact_space(distinct, num_vals);
  // An amplitude of 11 gives 4 bits. An empty column still has the range 0..0, hence amplitude 1
  // and width 1, but no codes.
  const auto num_bits = static_cast<uint8_t>(std::bit_width(space.amplitude()));

  std::vector<uint8_t> header;
  write_vint(num_vals, header);
  header.push_back(kCompactSpaceCodec);
  if (auto r = out.write_all(header); !r) return r;
  BitPacker packer;
  {
    auto it = values.iter();
    uint32_t written = 0;
    while (auto value = it->next()) {
      const auto code = space.value_to_code(*value);
      // The header already promises num_vals codes, so a second walk that yields an unknown value
      // or a different number of values must fail.
      if (!code || written == num_vals) {
        return err(IoError::invalid_data("Could not convert value to compact_space. This is a bug."));
      }
      if (auto r = packer.write(*code, num_bits, out); !r) return r;
      ++written;
    }
    if (written != num_vals)
      return err(IoError::invalid_data("Could not convert value to compact_space. This is a bug."));
  }
  if (auto r = packer.close(out); !r) return r;

  // The padding starts the footer buffer, so footer.size() below counts it as the reader expects.
  std::vector<uint8_t> footer(kPadding, 0);
  write_wide_vint(distinct.empty() ? 0 : distinct.front(), footer);
  write_wide_vint(distinct.empty() ? 0 : distinct.back(), footer);
  write_vint(num_vals, footer);
  footer.push_back(num_bits);
  write_vint(space.ranges().size(), footer);
  u128 previous_end = 0;
  for (const CompactRange& range : space.ranges()) {
    // Ranges 10..10 and 20..20 are written as the pairs (10, 0) and (10, 0): distance from the
    // previous end, then length minus one.
    write_wide_vint(range.start - previous_end, footer);
    write_wide_vint(range.end - range.start, footer);
    previous_end = range.end;
  }
  write_u32_le(footer, static_cast<uint32_t>(footer.size()));
  return out.write_all(footer);
}

IoResult<std::shared_ptr<const CompactSpaceColumn>> open_u128_compact_column(OwnedBytes values_part) {
  std::span<const uint8_t> cursor = values_part.bytes();
  auto num_vals = read_vint(cursor);
  if (!num_vals) return err(num_vals.error());
  if (cursor.empty()) return err(IoError::unexpected_eof());
  if (cursor[0] != kCompactSpaceCodec) return err(IoError::invalid_data("Unknown code `{code}.`"));
  cursor = cursor.subspan(1);
  if (*num_vals > UINT32_MAX) return err(corrupted_compact_space("value count above 32 bits"));

  if (cursor.size() < 4) return err(corrupted_compact_space("missing footer length"));
  const uint32_t footer_len = load_u32_le(cursor.data() + cursor.size() - 4);
  if (footer_len < kPadding) return err(IoError::unexpected_eof());
  // This and the check above keep the unsigned subtractions below from wrapping. For the single
  // value 5, 20 bytes follow the header and the footer length is 15, which leaves 1 byte of codes
  // and 7 bytes of fields after the padding.
  if (footer_len > cursor.size() - 4) return err(corrupted_compact_space("footer longer than the column"));
  const size_t codes_len = cursor.size() - 4 - footer_len;
  std::span<const uint8_t> footer = cursor.subspan(codes_len + kPadding, footer_len - kPadding);

  auto min = read_wide_vint(footer);
  if (!min) return err(min.error());
  auto max = read_wide_vint(footer);
  if (!max) return err(max.error());
  auto footer_num_vals = read_vint(footer);
  if (!footer_num_vals) return err(footer_num_vals.error());
  if (*footer_num_vals != *num_vals) return err(corrupted_compact_space("value counts differ"));
  if (footer.empty()) return err(IoError::unexpected_eof());
  const uint8_t num_bits = footer[0];
  footer = footer.subspan(1);
  if (num_bits > 32) return err(corrupted_compact_space("code width above 32 bits"));
  auto num_ranges = read_vint(footer);
  if (!num_ranges) return err(num_ranges.error());
  // Every range takes at least two bytes: no allocation beyond what is there.
  if (*num_ranges > footer.size() / 2) return err(corrupted_compact_space("more ranges than bytes"));

  std::vector<CompactRange> ranges;
  ranges.reserve(*num_ranges);
  u128 previous_end = 0;
  uint64_t next_code = 1;
  for (uint64_t k = 0; k < *num_ranges; ++k) {
    auto gap = read_wide_vint(footer);
    if (!gap) return err(gap.error());
    auto len = read_wide_vint(footer);
    if (!len) return err(len.error());
    // Only the first range may have gap 0, since it can start at value 0; later it would mean
    // starting on the previous range's last value.
    if (k > 0 && *gap == 0) return err(corrupted_compact_space("overlapping ranges"));
    const u128 start = previous_end + *gap;
    const u128 end = start + *len;
    // Unsigned addition wraps, so a sum smaller than its operand shows that the range ran past
    // 2^128 - 1.
    if (start < previous_end || end < start) return err(corrupted_compact_space("range beyond 128 bits"));
    // The length is tested at full width before the cast, which would drop its high bits. The
    // second sum is the last code of this range, and exactly UINT32_MAX is still accepted.
    if (*len >= UINT32_MAX || next_code + static_cast<uint64_t>(*len) > UINT32_MAX) {
      return err(corrupted_compact_space("more than 2^32 - 1 codes"));
    }
    ranges.push_back(CompactRange{start, end, static_cast<uint32_t>(next_code)});
    next_code += static_cast<uint64_t>(*len) + 1;
    previous_end = end;
  }
  CompactSpace space(std::move(ranges));

  const uint32_t count = static_cast<uint32_t>(*num_vals);
  // The product is taken in 64 bits, as count times width can exceed 32. Three codes of 3 bits
  // make 9 bits and need 2 bytes.
  if (codes_len < (static_cast<uint64_t>(count) * num_bits + 7) / 8)
    return err(corrupted_compact_space("codes too short"));
  std::span<const uint8_t> codes = cursor.first(codes_len + kPadding);
  const BitUnpacker unpacker(num_bits);
  const uint32_t amplitude = space.amplitude();
  // Costs one pass over all rows, but establishes for each row the range that code_to_value
  // requires, so value_at needs no check.
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t code = unpacker.get(i, codes);
    if (code == 0 || code > amplitude) return err(corrupted_compact_space("code outside the ranges"));
  }
  // The constructor is private and reachable only through friendship, which std::make_shared does
  // not have. The column takes the owner along with the view, because codes points into those
  // bytes.
  return std::shared_ptr<const CompactSpaceColumn>(
      new CompactSpaceColumn(values_part, codes, unpacker, *min, *max, std::move(space), count));
}

void CompactSpaceColumn::rows_in_value_range(u128 lo, u128 hi, uint32_t start, uint32_t end,
                                             std::vector<uint32_t>& output) const {
  const auto codes = space_.value_range_to_code_range(lo, hi);
  if (!codes) return;
  rows_in_code_range(codes->lo, codes->hi, start, end, output);
}

void CompactSpaceColumn::rows_in_code_range(uint32_t lo, uint32_t hi, uint32_t start, uint32_t end,
                                            std::vector<uint32_t>& output) const {
  // An empty row range clears the output, whereas a value range without codes leaves it untouched;
  // callers that reuse a vector see the difference.
  const uint32_t stop = std::min(end, num_vals_);
  if (start >= stop) {
    output.clear();
    return;
  }
  unpacker_.get_ids_for_value_range(lo, hi, start, stop, codes_, output);
}

// The reader shares ownership, so several views can be made over one opened column and each keeps
// it alive.
std::shared_ptr<const ColumnValues<u128>> compact_space_u128_values(std::shared_ptr<const CompactSpaceColumn> column) {
  return std::make_shared<CompactSpaceValues<u128, U128Read>>(std::move(column));
}

std::shared_ptr<const ColumnValues<Ipv6Addr>> compact_space_ip_values(
    std::shared_ptr<const CompactSpaceColumn> column) {
  return std::make_shared<CompactSpaceValues<Ipv6Addr, IpRead>>(std::move(column));
}

std::shared_ptr<const ColumnValues<uint64_t>> compact_space_code_values(
    std::shared_ptr<const CompactSpaceColumn> column) {
  return std::make_shared<CompactSpaceCodes>(std::move(column));
}

}  // namespace sorvane::columnar
