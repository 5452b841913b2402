#pragma once
// The exclusive upper bound of the byte strings that begin with a prefix.

#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

// The prefix without its trailing 0xFF bytes and with its last remaining
// byte increased by one; nothing (no upper bound) when the prefix is empty
// or only 0xFF bytes.
inline std::optional<std::string> prefix_end(std::string_view prefix) {
  std::string end(prefix);
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
  if (end.empty()) return std::nullopt;
  end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return end;
}

}  // namespace sorvane
