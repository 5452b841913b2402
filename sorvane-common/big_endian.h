#pragma once
// Fixed-width big-endian integers, most significant byte first: the form
// term keys take, so that byte order sorts like the numbers.
// `put_*` write into room the caller has made; `append_*` add to a string.

#include <cstdint>
#include <string>

namespace sorvane {

inline void put_u32_be(char* out, uint32_t v) {
  for (int i = 3; i >= 0; --i) {
    out[i] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

inline void put_u64_be(char* out, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

inline void append_u32_be(std::string& out, uint32_t v) {
  char bytes[4];
  put_u32_be(bytes, v);
  out.append(bytes, sizeof bytes);
}

inline void append_u64_be(std::string& out, uint64_t v) {
  char bytes[8];
  put_u64_be(bytes, v);
  out.append(bytes, sizeof bytes);
}

}  // namespace sorvane
