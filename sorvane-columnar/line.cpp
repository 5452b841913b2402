/*
 * Fits a line to a column's values and stores it as two VInts. Training takes the slope from the
 * first and last value alone, then visits every value to choose the intercept.
 */
#include "sorvane-columnar/line.h"

#include "sorvane-common/fatal.h"
#include "sorvane-common/vint.h"

namespace sorvane::columnar {

namespace {
constexpr uint64_t kTwoPow32 = uint64_t{1} << 32;
constexpr uint64_t kTwoPow63 = uint64_t{1} << 63;

// Must stay equal to the slope term in Line::eval, or the intercept chosen by train no longer fits
// the residuals taken against eval.
uint64_t shifted_slope(uint64_t slope, uint64_t x) {
  return static_cast<uint64_t>(static_cast<int64_t>(slope * x) >> 32);
}
}  // namespace

Line Line::train(std::span<const uint64_t> ys) {
  SORVANE_ASSERT(!ys.empty());
  const size_t n = ys.size();
  if (n == 1) return Line{};
  const uint64_t first = ys.front();
  const uint64_t d = ys.back() - first;
  uint64_t slope = 0;
  if (d <= kTwoPow63) {
    // A wider rise would overflow the shift by 32, so the slope stays 0.
    if (d < kTwoPow32) slope = (d << 32) / (n - 1);
  } else {
    const uint64_t e = first - ys.back();
    // For 10, 8, 6, e is 4 and the slope is ~(2 << 32), just below -2; the shift rounds down, so
    // eval gives 10, 7, 5 and the residuals are 0, 1, 1.
    if (e < kTwoPow32) slope = ~((e << 32) / (n - 1));
  }
  // Offsets o_i = y_i - shift(slope * i); the intercept is the offset with the
  // smallest key o_i - y_0 + 2^32 - 1 (first one on ties), so every residual
  // is the non-negative key difference.
  uint64_t best_key = UINT64_MAX;
  uint64_t intercept = first;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t offset = ys[i] - shifted_slope(slope, i);
    const uint64_t key = offset - first + (kTwoPow32 - 1);
    if (key < best_key) {
      best_key = key;
      intercept = offset;
    }
  }
  return Line{slope, intercept};
}

void Line::serialize(std::vector<uint8_t>& out) const {
  write_vint(slope, out);
  write_vint(intercept, out);
}

size_t Line::num_bytes() const { return vint_byte_count(slope) + vint_byte_count(intercept); }

IoResult<Line> Line::deserialize(std::span<const uint8_t>& cursor) {
  auto slope = read_vint(cursor);
  if (!slope) return err(slope.error());
  auto intercept = read_vint(cursor);
  if (!intercept) return err(intercept.error());
  return Line{*slope, *intercept};
}

}  // namespace sorvane::columnar
