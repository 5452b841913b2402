/*
 * Makes segment ids from random bytes, writes them as hex text and reads them back.
 * parse_segment_id strips a wrapper, if there is one, then picks the reader by length alone: 32
 * characters go straight to parse_simple, while 36 go through parse_hyphenated, which checks and
 * drops the hyphens before handing on the digits. Bad text comes back as an error value, but
 * generate ends the process when its source fails, so no caller gets a partly filled id.
 */
#include "sorvane/core/segment_id.h"

#include <sys/random.h>

#include <cerrno>

#include "sorvane-common/fatal.h"

namespace sorvane {

namespace {

constexpr char kHex[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string describe_char(char c) {
  if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f) return std::string(1, c);
  static constexpr char hex[] = "0123456789abcdef";
  const auto u = static_cast<unsigned char>(c);
  return std::string("\\x") + hex[u >> 4] + hex[u & 15];
}

// 32 hex digits; `offset` is where `digits` starts in the text the caller
// was given, for the reported position.
Result<SegmentId> parse_simple(std::string_view digits, size_t offset) {
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < 32; ++i) {
    const int v = hex_value(digits[i]);
    if (v < 0) {
      return err("invalid character: expected [0-9a-fA-F], found `" + describe_char(digits[i]) + "` at " +
                 std::to_string(offset + i + 1));
    }
    // The high digit comes first: for "49" the byte is 0x04 after the 4, then 0x04 << 4 | 9 =
    // 0x49.
    bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] << 4 | v);
  }
  return SegmentId(bytes);
}

// The hyphenated 8-4-4-4-12 form.
Result<SegmentId> parse_hyphenated(std::string_view text, size_t offset) {
  // Indexes of the four hyphens in the 36-character text. With those dropped, 36 - 4 = 32 digits
  // remain, the count parse_simple reads without checking.
  static constexpr size_t kGroupEnds[] = {8, 13, 18, 23};
  std::string digits;
  size_t group = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (group < 4 && i == kGroupEnds[group]) {
      if (text[i] != '-') {
        return err("invalid group separator: expected `-`, found `" + describe_char(text[i]) + "` at " +
                   std::to_string(offset + i + 1));
      }
      ++group;
      continue;
    }
    digits.push_back(text[i]);
    if (text[i] == '-') {
      return err("invalid group length: unexpected `-` at " + std::to_string(offset + i + 1));
    }
  }
  return parse_simple(digits, offset);
}

}  // namespace

const EntropySource& os_entropy_source() {
  static const EntropySource source = [](std::span<uint8_t> out) -> IoResult<void> {
    size_t filled = 0;
    // getrandom may return fewer bytes than asked for, so the loop requests the rest until the
    // buffer is full.
    while (filled < out.size()) {
      const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return err(IoError::last_os_error());
      }
      filled += static_cast<size_t>(n);
    }
    return ok();
  };
  return source;
}

SegmentId SegmentId::generate(const EntropySource& source) {
  std::array<uint8_t, 16> bytes{};
  if (auto r = source(bytes); !r) fatal("could not retrieve random bytes for uuid: " + r.error().display());
  // Only the version and variant bits are overwritten: 0xf9 in byte 6 becomes 0x49 and 0xf7 in
  // byte 8 becomes 0xb7, which leaves 122 random bits.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  return SegmentId(bytes);
}

std::string SegmentId::short_form() const {
  std::string out;
  out.reserve(32);
  for (uint8_t b : bytes_) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string SegmentId::uuid_string() const {
  const std::string digits = short_form();
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
         "-" + digits.substr(20);
}

Result<SegmentId> parse_segment_id(std::string_view text) {
  size_t offset = 0;
  constexpr std::string_view kUrn = "urn:uuid:";
  if (text.starts_with(kUrn)) {
    text.remove_prefix(kUrn.size());
    offset = kUrn.size();
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    // Braces fit only around the hyphenated form, 36 + 2 = 38. With one brace missing, the text
    // keeps its 37 characters and fails the length check below.
    text = text.substr(1, 36);
    offset = 1;
  }
  if (text.size() == 32) return parse_simple(text, offset);
  if (text.size() == 36) return parse_hyphenated(text, offset);
  return err("invalid length: expected length 32 for simple format, or 36 for hyphenated format, found " +
             std::to_string(text.size()));
}

}  // namespace sorvane
