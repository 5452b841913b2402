#pragma once
// Byte-level vocabulary shared by the FST builder and reader.
//
// File layout (integers little-endian):
//   [u64 version = 2][u64 type = 0][nodes, children first, root last]
//   [u64 number of keys][u64 root address]
// A node's address is the position of its last byte (the state byte). The
// address 0 (kEmptyAddress) is the final node with no transitions and a zero
// final output, which is never written; 1 (kNoneAddress) means "no node".
//
// State byte, top two bits:
//   11 OneTransNext  one transition to the node written just before, output 0
//   10 OneTrans      one transition, not final
//   0F AnyTrans      any number of transitions, F = final
// The low six bits hold a common-input code (OneTrans*) or the transition
// count 1..63 (AnyTrans; 0 means a count byte follows below the state byte,
// with 1 standing for 256).

#include <array>
#include <cstddef>
#include <cstdint>

namespace sorvane::fst {

inline constexpr uint64_t kVersion = 2;
inline constexpr uint64_t kEmptyAddress = 0;
inline constexpr uint64_t kNoneAddress = 1;
inline constexpr size_t kHeaderLen = 16;
inline constexpr size_t kTrailerLen = 16;
// Nodes with more transitions than this carry a 256-byte transition index.
inline constexpr size_t kIndexThreshold = 32;

inline constexpr uint8_t kStateOneTransNext = 0b1100'0000;
inline constexpr uint8_t kStateOneTrans = 0b1000'0000;
inline constexpr uint8_t kStateAnyTransFinal = 0b0100'0000;

// The 63 most frequent key bytes; byte kCommonInputs[c - 1] has code c.
inline constexpr char kCommonInputs[64] = "te/oasripcnw.hlm-du012g=:bf3y5&_4v9678k%?xCDASFIBEjPTzRNM+LOqHG";

// Code of a byte (1..63), 0 when the byte is stored in full.
inline constexpr std::array<uint8_t, 256> kCommonInputCodes = [] {
  std::array<uint8_t, 256> codes{};
  for (int c = 0; c < 63; ++c) codes[static_cast<uint8_t>(kCommonInputs[c])] = static_cast<uint8_t>(c + 1);
  return codes;
}();

inline constexpr uint8_t common_input_code(uint8_t byte) { return kCommonInputCodes[byte]; }
inline constexpr uint8_t common_input_byte(uint8_t code) { return static_cast<uint8_t>(kCommonInputs[code - 1]); }

// Bytes needed for v (1..8); 0 needs one byte.
inline constexpr uint8_t pack_size(uint64_t v) {
  uint8_t n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

// The low n bytes of v, little-endian.
inline void pack_uint(uint8_t* out, uint64_t v, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t unpack_uint(const uint8_t* in, uint8_t n) {
  uint64_t v = 0;
  for (uint8_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(in[i]) << (8 * i);
  return v;
}

}  // namespace sorvane::fst
