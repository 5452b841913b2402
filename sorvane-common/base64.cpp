/*
 * Converts bytes to padded base64 text and back. Both directions size the result up front and
 * write it through a pointer, taking whole groups in a loop and the padded group on its own.
 * Decoding is strict: a wrong length, a character outside the alphabet or nonzero spare bits gives
 * nullopt, while empty text gives an empty string.
 */
#include "sorvane-common/base64.h"

#include <array>
#include <cstdint>

namespace sorvane {

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Written through a pointer into a buffer of the final size: images of
  // several megabytes pass through here.
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  char* o = out.data();
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, or 19, 22, 5, 46,
    // giving "TWFu".
    const std::uint32_t group = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
    *o++ = kAlphabet[group >> 18];
    *o++ = kAlphabet[(group >> 12) & 63];
    *o++ = kAlphabet[(group >> 6) & 63];
    *o++ = kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = std::uint32_t{in[i]} << 16;
    if (rest == 2) group |= std::uint32_t{in[i + 1]} << 8;
    *o++ = kAlphabet[group >> 18];
    *o++ = kAlphabet[(group >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *o++ = '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Characters outside the alphabet map to -1, '=' included, so padding before the last group is
  // refused.
  static constexpr auto kValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) values[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::int8_t>(i);
    return values;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t filling = 0;
  // The length is a multiple of 4, so nonempty text has a second-to-last character.
  if (!text.empty() && text.back() == '=') filling = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out(text.size() / 4 * 3 - filling, '\0');
  char* o = out.data();
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t whole = text.empty() ? 0 : (filling > 0 ? text.size() - 4 : text.size());
  for (std::size_t i = 0; i < whole; i += 4) {
    const int a = kValues[in[i]], b = kValues[in[i + 1]], c = kValues[in[i + 2]], d = kValues[in[i + 3]];
    // The OR is negative if one of the four is -1.
    if ((a | b | c | d) < 0) return std::nullopt;
    const std::uint32_t group =
        std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | std::uint32_t(d);
    *o++ = static_cast<char>(group >> 16);
    *o++ = static_cast<char>((group >> 8) & 0xff);
    *o++ = static_cast<char>(group & 0xff);
  }
  // "TQ==" decodes to "M"; "TR==" is refused because R leaves a spare bit set.
  if (filling > 0) {
    const std::size_t i = text.size() - 4;
    const int a = kValues[in[i]], b = kValues[in[i + 1]];
    const int c = filling == 2 ? 0 : kValues[in[i + 2]];
    if ((a | b | c) < 0) return std::nullopt;
    const std::uint32_t group = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6;
    // Bits the filling stands for must be zero.
    if ((filling == 2 ? group & 0xffff : group & 0xff) != 0) return std::nullopt;
    *o++ = static_cast<char>(group >> 16);
    if (filling == 1) *o++ = static_cast<char>((group >> 8) & 0xff);
  }
  return out;
}

}  // namespace sorvane
