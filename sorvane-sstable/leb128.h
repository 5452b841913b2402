#pragma once
// Unsigned LEB128, the variable-length integer inside SSTable blocks: 7-bit
// groups, least significant first, bit 7 set on every byte but the last.
// A u64 takes 1 to 10 bytes. (The engine's VInt marks the last byte
// instead; the two are not interchangeable.)

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sorvane {

void leb128_encode(uint64_t value, std::vector<uint8_t>& out);

// Reads one value from the front of `cursor` and advances it. Absent when
// the bytes run out first or the value does not fit in 64 bits (the cursor
// is then left unchanged).
std::optional<uint64_t> leb128_decode(std::span<const uint8_t>& cursor);

}  // namespace sorvane
