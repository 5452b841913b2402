/*
 * Maps sparse 128-bit values to dense 32-bit codes by leaving out large gaps between the values
 * present. build_compact_space picks the gaps worth removing and gives them to the builder, which
 * turns what is left into sorted ranges numbered from code 1. Lookups in either direction then
 * find their range by binary search and add an offset. Values in small gaps keep codes although
 * they do not occur.
 */
#include "sorvane-columnar/compact_space.h"

#include <algorithm>
#include <bit>
#include <queue>

#include "sorvane-common/fatal.h"

namespace sorvane::columnar {

namespace {
// In bits, as it is weighed against the bits saved over all values.
constexpr uint64_t kBlankCost = 36;

// Index of the last range whose `key` is at most `target`, or -1.
template <class Key>
ptrdiff_t last_at_most(const std::vector<CompactRange>& ranges, Key key, u128 target) {
  auto it =
      std::upper_bound(ranges.begin(), ranges.end(), target, [&](u128 t, const CompactRange& r) { return t < key(r); });
  return (it - ranges.begin()) - 1;
}
}  // namespace

// Position of the highest set bit, counted from 1: 0 gives 0, and 2^64 gives 128 - 63 = 65.
uint32_t bit_width_u128(u128 v) {
  const auto high = static_cast<uint64_t>(v >> 64);
  if (high != 0) return 128 - static_cast<uint32_t>(std::countl_zero(high));
  return static_cast<uint32_t>(std::bit_width(static_cast<uint64_t>(v)));
}

// The largest code in use. As codes start at 1 without gaps, it is also the number of values kept.
uint32_t CompactSpace::amplitude() const {
  if (ranges_.empty()) return 0;
  const CompactRange& last = ranges_.back();
  return last.compact_start + static_cast<uint32_t>(last.end - last.start);
}

std::optional<uint32_t> CompactSpace::value_to_code(u128 value) const {
  const ptrdiff_t k = last_at_most(
      ranges_, [](const CompactRange& r) { return r.start; }, value);
  if (k < 0 || value > ranges_[k].end) return std::nullopt;
  return ranges_[k].compact_start + static_cast<uint32_t>(value - ranges_[k].start);
}

u128 CompactSpace::code_to_value(uint32_t code) const {
  const ptrdiff_t k = last_at_most(
      ranges_, [](const CompactRange& r) { return static_cast<u128>(r.compact_start); }, code);
  // Fails for code 0, which lies before the first range. The code must also not exceed
  // amplitude().
  SORVANE_ASSERT(k >= 0);
  return ranges_[k].start + (code - ranges_[k].compact_start);
}

// Shrinks the bounds to the kept values between them. Take the ranges 10..12 (codes 1..3) and
// 100..101 (codes 4..5): 11..50 gives codes 2..3, 50..100 gives 4..4, and 13..99 gives nothing.
std::optional<CodeRange> CompactSpace::value_range_to_code_range(u128 lo, u128 hi) const {
  if (hi < lo || ranges_.empty()) return std::nullopt;
  const auto by_start = [](const CompactRange& r) { return r.start; };
  // The ranges at or before each bound (-1: before the first range). The
  // empty cases are settled first, so that neither "the range after r" nor
  // "the range s" is looked up when it does not exist.
  const ptrdiff_t r = last_at_most(ranges_, by_start, lo);
  const ptrdiff_t s = last_at_most(ranges_, by_start, hi);
  const bool lo_inside = r >= 0 && lo <= ranges_[r].end;
  const bool hi_inside = s >= 0 && hi <= ranges_[s].end;
  if (!lo_inside && !hi_inside && r == s) return std::nullopt;  // one blank holds both bounds

  uint32_t code_lo;
  if (r < 0) {
    code_lo = ranges_.front().compact_start;
  } else if (lo_inside) {
    code_lo = ranges_[r].compact_start + static_cast<uint32_t>(lo - ranges_[r].start);
  } else {
    code_lo = ranges_[r + 1].compact_start;  // r is not the last range: hi lies beyond it
  }
  const CompactRange& upper = ranges_[s];  // s >= 0: hi < first start would have put lo there too
  const uint32_t code_hi = upper.compact_start + static_cast<uint32_t>((hi_inside ? hi : upper.end) - upper.start);
  return CodeRange{code_lo, code_hi};
}

// Keeps the complement of the removed runs, in value order, and numbers it without gaps.
CompactSpace CompactSpaceBuilder::finish() && {
  std::sort(removed_.begin(), removed_.end(), [](const ValueRun& a, const ValueRun& b) { return a.start < b.start; });
  std::vector<CompactRange> ranges;
  uint32_t next_code = 1;
  auto keep = [&](u128 start, u128 end) {
    ranges.push_back(CompactRange{start, end, next_code});
    next_code += static_cast<uint32_t>(end - start + 1);
  };
  for (size_t i = 0; i < removed_.size(); ++i) {
    const ValueRun& run = removed_[i];
    if (i == 0) {
      if (run.start > 0) keep(0, run.start - 1);
    } else {
      const ValueRun& previous = removed_[i - 1];
      // The maximum is tested first because adding 1 to it would wrap to 0. Adjacent runs are
      // refused too, as the range kept between them would be empty.
      if (previous.end == kU128Max || run.start <= previous.end + 1) fatal("overlapping or adjacent ranges detected");
      keep(previous.end + 1, run.start - 1);
    }
  }
  if (!removed_.empty() && removed_.back().end < kU128Max) keep(removed_.back().end + 1, kU128Max);
  if (ranges.empty()) ranges.push_back(CompactRange{0, 0, 1});
  return CompactSpace(std::move(ranges));
}

// The input must be strictly ascending, as the differences are unsigned and would wrap otherwise.
CompactSpace build_compact_space(std::span<const u128> sorted_distinct, uint32_t num_values) {
  if (sorted_distinct.empty()) return CompactSpace({CompactRange{0, 0, 1}});
  const u128 min = sorted_distinct.front();
  const u128 max = sorted_distinct.back();

  const auto shorter = [](const ValueRun& a, const ValueRun& b) { return a.len() < b.len(); };
  std::priority_queue<ValueRun, std::vector<ValueRun>, decltype(shorter)> holes(shorter);
  for (size_t j = 0; j + 1 < sorted_distinct.size(); ++j) {
    const u128 a = sorted_distinct[j];
    const u128 b = sorted_distinct[j + 1];
    // A hole must span at least three missing values: 10 and 14 give 11..13.
    if (b - a >= 4) holes.push(ValueRun{a + 1, b - 1});
  }

  std::vector<ValueRun> removed;
  if (min > 0) removed.push_back(ValueRun{0, min - 1});
  if (max < kU128Max) removed.push_back(ValueRun{max + 1, kU128Max});

  // The full span has 2^128 values, which would wrap to 0, so it is capped.
  u128 amplitude = max - min == kU128Max ? kU128Max : max - min + 1;
  uint32_t amplitude_bits = bit_width_u128(amplitude);
  std::vector<ValueRun> staged;
  u128 staged_len = 0;
  // Takes the longest holes first and commits them in batches, since removal pays only when the
  // code width drops. With 10 and 1000 the amplitude 991 needs 10 bits; without the hole of 989 it
  // is 2 and needs 2 bits. That saves 8 bits a value against a cost of 36, so it takes 5 values to
  // pay. A batch that does not pay yet stays staged and may pay with further holes.
  while (!holes.empty()) {
    staged.push_back(holes.top());
    holes.pop();
    staged_len += staged.back().len();
    const u128 new_amplitude = amplitude - staged_len;
    const uint32_t new_bits = bit_width_u128(new_amplitude);
    if (new_bits == amplitude_bits) continue;
    const uint64_t cost = kBlankCost * staged.size();
    const uint64_t saving = static_cast<uint64_t>((amplitude_bits - new_bits) & 0xFF) * num_values;
    // Above 32 bits cost does not count, because codes must fit a uint32_t.
    if (amplitude_bits > 32 || cost < saving) {
      removed.insert(removed.end(), staged.begin(), staged.end());
      staged.clear();
      staged_len = 0;
      amplitude = new_amplitude;
      amplitude_bits = new_bits;
    }
  }
  // Must hold before finish, which counts codes in 32 bits. Holes still staged here are not
  // removed, and their values keep codes.
  SORVANE_ASSERT(amplitude_bits <= 32);
  return CompactSpaceBuilder(std::move(removed)).finish();
}

}  // namespace sorvane::columnar
