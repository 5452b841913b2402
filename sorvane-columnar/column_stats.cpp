/*
 * Gathers the minimum, maximum, count and common divisor of u64 values in one pass, and converts
 * such statistics to and from four VInts. The maximum is stored as a number of gcd steps above the
 * minimum, which deserialize multiplies out again.
 */
#include "sorvane-columnar/column_stats.h"

#include "sorvane-common/vint.h"

namespace sorvane::columnar {

size_t ColumnStats::num_bytes() const {
  return vint_byte_count(min) + vint_byte_count(gcd) + vint_byte_count(amplitude()) + vint_byte_count(num_rows);
}

void ColumnStats::serialize(std::vector<uint8_t>& out) const {
  write_vint(min, out);
  write_vint(gcd, out);
  write_vint(amplitude(), out);
  write_vint(num_rows, out);
}

IoResult<ColumnStats> ColumnStats::deserialize(std::span<const uint8_t>& cursor) {
  auto min = read_vint(cursor);
  if (!min) return err(min.error());
  auto gcd = read_vint(cursor);
  if (!gcd) return err(gcd.error());
  // amplitude() divides by gcd, so a zero must not reach a ColumnStats.
  if (*gcd == 0) return err(IoError::invalid_data("GCD of 0 is forbidden"));
  auto amplitude = read_vint(cursor);
  if (!amplitude) return err(amplitude.error());
  auto num_rows = read_vint(cursor);
  if (!num_rows) return err(num_rows.error());
  if (*num_rows > UINT32_MAX) return err(IoError::invalid_data("Column row count does not fit 32 bits"));
  ColumnStats stats;
  stats.min = *min;
  stats.gcd = *gcd;
  stats.max = *min + *gcd * *amplitude;
  stats.num_rows = static_cast<uint32_t>(*num_rows);
  return stats;
}

namespace {
uint64_t euclid_gcd(uint64_t a, uint64_t b) {
  while (b != 0) {
    const uint64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}
}  // namespace

void StatsCollector::collect(uint64_t value) {
  if (value < min_) min_ = value;
  if (value > max_) max_ = value;
  ++count_;
  if (!first_) {
    first_ = value;
    return;
  }
  // Distances from the first value are enough, since a common divisor of them also divides every
  // distance from the minimum. For 10, 16, 25 they are 6 and 15, so gcd goes from 6 to 3 and the
  // amplitude is 15 / 3 = 5.
  const uint64_t d = value > *first_ ? value - *first_ : *first_ - value;
  if (d == 0) return;
  if (!gcd_) {
    gcd_ = d;
    divider_ = DividerU64(d);
    return;
  }
  if (*gcd_ == 1) return;
  if (divider_.divide(d) * *gcd_ == d) return;
  gcd_ = euclid_gcd(d, *gcd_);
  divider_ = DividerU64(*gcd_);
}

ColumnStats StatsCollector::stats() const {
  ColumnStats stats;
  stats.gcd = gcd_.value_or(1);
  stats.num_rows = count_;
  // With no values min_ still holds UINT64_MAX, so the zero defaults stay.
  if (count_ > 0) {
    stats.min = min_;
    stats.max = max_;
  }
  return stats;
}

}  // namespace sorvane::columnar
