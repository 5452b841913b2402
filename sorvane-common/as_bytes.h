#pragma once
// The bytes of a string, as the byte-keyed readers and writers take them.

#include <cstdint>
#include <span>
#include <string_view>

namespace sorvane {

inline std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace sorvane
