#pragma once
// Line: a straight line through positions in 32.32 fixed point, the model of
// the linear codecs.
//
// eval(x) = intercept + ((slope * x mod 2^64) as i64 >> 32, arithmetic),
// the sum taken mod 2^64. All arithmetic is unsigned and wraps; only the
// shift is done on the signed reinterpretation, so a slope that is a
// two's-complement negative number gives a falling line.
// Stored as VInt slope, VInt intercept.

#include <cstdint>
#include <span>
#include <vector>

#include "sorvane-common/io_result.h"

namespace sorvane::columnar {

struct Line {
  uint64_t slope = 0;
  uint64_t intercept = 0;

  uint64_t eval(uint32_t x) const {
    const uint64_t product = slope * static_cast<uint64_t>(x);
    return intercept + static_cast<uint64_t>(static_cast<int64_t>(product) >> 32);
  }

  // Fits a line through ys (1 to 2^32 values) such that every residual
  // ys[i] - eval(i) is non-negative as long as no point falls more than
  // 2^32 - 1 below the line through the first and last value. One value
  // gives the line (0, 0): its residual is the value itself.
  static Line train(std::span<const uint64_t> ys);

  void serialize(std::vector<uint8_t>& out) const;
  size_t num_bytes() const;
  static IoResult<Line> deserialize(std::span<const uint8_t>& cursor);

  friend bool operator==(const Line&, const Line&) = default;
};

}  // namespace sorvane::columnar
