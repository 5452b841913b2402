/*
 * Parses JSON text in place with a single cursor, pos_, that moves forward as values are pulled.
 * peek() skips white space and classifies the next value by its first byte, and the read, begin
 * and skip methods rely on it before they consume anything. Open containers are tracked by depth_
 * and a first_ flag per level, which tells next_element() and next_key() whether a comma is due.
 * Failures go through error_at(), which works out line and column from the cursor only when an
 * error is built.
 */
#include "sorvane-common/json_text_reader.h"
#include "sorvane-common/utf8_encode.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace sorvane {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence starting at s[0] (a byte >= 0x80),
// or 0 when it is not one (overlong forms, surrogates and code points past
// U+10FFFF are rejected).
std::size_t utf8_sequence_length_at(const unsigned char* s, std::size_t avail) {
  unsigned char c = s[0];
  // Tests one continuation byte, bounds included. The narrower ranges passed for the second byte
  // are what shut out the malformed forms below.
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < avail && s[i] >= lo && s[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  // A second byte under 0xA0 would be an overlong form: E0 9F BF spells U+07FF, which fits in two
  // bytes.
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  // Capping the second byte at 0x9F excludes surrogates, as ED A0 80 would be U+D800.
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  // F4 90 80 80 would be U+110000, one past the last code point, hence the 0x8F cap.
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Text to double independent of the process locale, for the rare texts that
// from_chars reports out of range (it does so on underflow too).
double strtod_c(const std::string& text) {
  // Created on first use and kept for the life of the process, so later calls pay nothing for it.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

std::string JsonTextReader::error_at(std::string_view message, std::size_t end) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
}

std::string JsonTextReader::error(std::string_view message) const { return error_at(message, pos_); }

Err<std::string> JsonTextReader::fail(std::string_view message) const { return err(error_at(message, pos_)); }

// Points at the next byte, which has not been consumed, whereas fail() points at the last one that
// was. At the end of the text there is no next byte, and adding 1 would make error_at() read past
// the text.
Err<std::string> JsonTextReader::peek_fail(std::string_view message) const {
  return err(error_at(message, pos_ < text_.size() ? pos_ + 1 : pos_));
}

bool JsonTextReader::skip_ws() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  return pos_ < text_.size();
}

// Only the first byte is judged, so `nope` peeks as Null and fails later in parse_ident(). On
// success pos_ rests on that byte, which callers rely on when they index text_ directly.
Result<JsonPeek> JsonTextReader::peek() {
  if (!skip_ws()) return fail("EOF while parsing a value");
  switch (text_[pos_]) {
    case 'n': return JsonPeek::Null;
    case 't':
    case 'f': return JsonPeek::Bool;
    case '"': return JsonPeek::String;
    case '[': return JsonPeek::Array;
    case '{': return JsonPeek::Object;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return JsonPeek::Number;
    default: return peek_fail("expected value");
  }
}

// Expects the first letter to be consumed already. A wrong byte is consumed before failing, so
// `nul!` reports column 4. What follows the word is not examined here; the next call or finish()
// meets it.
Result<void> JsonTextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ == text_.size()) return fail("EOF while parsing a value");
    if (text_[pos_++] != expected) return fail("expected ident");
  }
  return ok();
}

Result<void> JsonTextReader::parse_number(JsonScalar& out) {
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
    if (pos_ == n) return fail("EOF while parsing a value");
  }
  std::uint64_t value = 0;
  bool overflow = false;
  if (text_[pos_] == '0') {
    ++pos_;
    // A leading zero must stand alone, so `01` is rejected while `0`, `0.5` and `0e1` go on.
    if (pos_ < n && is_digit(text_[pos_])) return peek_fail("invalid number");
  } else if (is_digit(text_[pos_])) {
    while (pos_ < n && is_digit(text_[pos_])) {
      auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests before multiplying whether value * 10 + d would pass 2^64-1. With value
      // 1844674407370955161, a digit 5 still fits and 6 does not. Once the flag is set, value may
      // wrap, but it is no longer used.
      if (value > (UINT64_MAX - d) / 10) overflow = true;
      value = value * 10 + d;
      ++pos_;
    }
  } else {
    // Reached after a minus sign without a digit. Consuming the bad byte makes the column point at
    // it, so `-x` reports column 2.
    ++pos_;
    return fail("invalid number");
  }

  bool is_float = false;
  if (pos_ < n && text_[pos_] == '.') {
    ++pos_;
    is_float = true;
    if (pos_ == n) return fail("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return peek_fail("invalid number");
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    is_float = true;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ == n) return fail("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return peek_fail("invalid number");
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }

  // The sign as written picks the kind, so `-0` becomes Signed with the value 0, not Unsigned.
  if (!is_float && !overflow) {
    if (!negative) {
      out.kind = JsonKind::Unsigned;
      out.u = value;
      return ok();
    }
    // The limit is 2^63, the magnitude of INT64_MIN. Anything larger falls through and is read as
    // a double.
    if (value <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
      out.kind = JsonKind::Signed;
      out.i = static_cast<std::int64_t>(0 - value);  // wraps to INT64_MIN for 2^63
      return ok();
    }
  }
  // A float, or an integer beyond the 64-bit ranges.
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  double d = 0;
  auto res = std::from_chars(first, last, d);
  // This error covers both ends of the range. 1e-400 comes back from strtod_c as 0 and is
  // accepted; 1e400 comes back infinite and is refused by the next check.
  if (res.ec == std::errc::result_out_of_range) d = strtod_c(std::string(first, last));
  if (!std::isfinite(d)) return fail("number out of range");
  out.kind = JsonKind::Float;
  out.f = d;
  return ok();
}

// Starts just after the `u` and leaves pos_ past the four digits. `00e9` accumulates 0, 0, 14,
// then 14 * 16 + 9 = 233.
Result<std::uint32_t> JsonTextReader::parse_hex4() {
  std::uint32_t cp = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ == text_.size()) return fail("EOF while parsing a string");
    int h = hex_value(text_[pos_++]);
    if (h < 0) return fail("invalid escape");
    cp = cp * 16 + static_cast<std::uint32_t>(h);
  }
  return cp;
}

namespace {

// memcpy allows an unaligned address. Byte order does not matter, since has_special_byte() only
// asks whether a byte exists.
std::uint64_t load_word(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether any byte of `word` is '"', '\\', below 0x20 or from 0x80 up. Each
// test is exact about whether such a byte exists (not about which one).
bool has_special_byte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  auto has_zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  // A byte 0x1F minus 0x20 borrows and sets its high bit, while 0x20 gives 0. Masking with ~word
  // drops bytes from 0x80 up, which the last term of the return catches. For quote and backslash,
  // the XOR turns a match into a zero byte.
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
  return (below_space | has_zero_byte(word ^ (kOnes * '"')) | has_zero_byte(word ^ (kOnes * '\\')) | (word & kHighs)) !=
         0;
}

}  // namespace

// Needs pos_ on the opening quote and leaves it after the closing one. Bytes are not copied one by
// one: `run` marks where the pending stretch starts, and it is appended at an escape or at the
// closing quote. A string without escapes is thus a single copy.
Result<void> JsonTextReader::parse_string(std::string& out) {
  out.clear();
  ++pos_;  // the opening quote
  const std::size_t n = text_.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  std::size_t run = pos_;  // start of the bytes not yet copied to `out`
  while (true) {
    // Plain printable ASCII is by far the most common case: eight bytes at a
    // time while none of them is a quote, a backslash, a control byte or
    // the start of a multi-byte sequence, then byte by byte.
    while (n - pos_ >= 8 && !has_special_byte(load_word(bytes + pos_))) pos_ += 8;
    while (pos_ < n && bytes[pos_] >= 0x20 && bytes[pos_] < 0x80 && bytes[pos_] != '"' && bytes[pos_] != '\\') {
      ++pos_;
    }
    if (pos_ == n) return fail("EOF while parsing a string");
    unsigned char c = bytes[pos_];
    if (c == '"') {
      out.append(text_.data() + run, pos_ - run);
      ++pos_;
      return ok();
    }
    if (c < 0x20) {
      ++pos_;
      return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c >= 0x80) {
      std::size_t len = utf8_sequence_length_at(bytes + pos_, n - pos_);
      if (len == 0) return peek_fail("invalid unicode code point");
      // `run` stays where it is, so the checked sequence is copied later together with its
      // neighbours.
      pos_ += len;
      continue;
    }
    // A backslash escape.
    out.append(text_.data() + run, pos_ - run);
    ++pos_;
    if (pos_ == n) return fail("EOF while parsing a string");
    char e = text_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        SORVANE_ASSIGN_OR_RETURN(auto cp, parse_hex4());
        std::uint32_t code = cp;
        // A low surrogate is valid only as the second half of a pair, so meeting one first is an
        // error.
        if (code >= 0xDC00 && code <= 0xDFFF) return fail("lone leading surrogate in hex escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
          // A high surrogate must be followed by the escape of a low one.
          for (char expected : {'\\', 'u'}) {
            if (pos_ == n) return fail("EOF while parsing a string");
            if (text_[pos_] != expected) return peek_fail("unexpected end of hex escape");
            ++pos_;
          }
          SORVANE_ASSIGN_OR_RETURN(auto low, parse_hex4());
          if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
          // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code);
        break;
      }
      default: return fail("invalid escape");
    }
    // The escape's own bytes are already decoded into `out`, so the next stretch starts after
    // them.
    run = pos_;
  }
}

// Sets only the field that belongs to the kind; the others keep what an earlier read left, which
// matters when scratch_ is reused.
Result<void> JsonTextReader::read_scalar_into(JsonScalar& out) {
  SORVANE_ASSIGN_OR_RETURN(auto kind, peek());
  switch (kind) {
    case JsonPeek::Null:
      ++pos_;
      out.kind = JsonKind::Null;
      return parse_ident("ull");
    case JsonPeek::Bool:
      out.kind = JsonKind::Bool;
      out.b = text_[pos_++] == 't';
      return parse_ident(out.b ? "rue" : "alse");
    case JsonPeek::Number: return parse_number(out);
    case JsonPeek::String: out.kind = JsonKind::String; return parse_string(out.s);
    case JsonPeek::Array:
    case JsonPeek::Object: break;
  }
  return peek_fail("expected a scalar value");
}

Result<JsonScalar> JsonTextReader::read_scalar() {
  JsonScalar out;
  SORVANE_TRY(read_scalar_into(out));
  return out;
}

Result<void> JsonTextReader::begin_array() {
  SORVANE_ASSIGN_OR_RETURN(auto kind, peek());
  // invalid_type() calls back into this reader and consumes a scalar to describe it, so the reader
  // cannot continue as if nothing was read.
  if (kind != JsonPeek::Array) return err(invalid_type(*this, "a sequence"));
  // Checked before depth_ grows, so the highest index written in first_ is kJsonMaxDepth. 128 open
  // levels pass and the next one fails. Arrays and objects share this count.
  if (depth_ == kJsonMaxDepth) return peek_fail("recursion limit exceeded");
  ++pos_;
  first_[++depth_] = true;
  return ok();
}

Result<bool> JsonTextReader::next_element() {
  if (!skip_ws()) return fail("EOF while parsing a list");
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  // No comma is due before the first element. The byte itself is not checked here, so `[,1]`
  // returns true and the following peek() reports "expected value".
  if (first_[depth_]) {
    first_[depth_] = false;
    return true;
  }
  if (c != ',') return peek_fail("expected `,` or `]`");
  ++pos_;
  if (!skip_ws()) return fail("EOF while parsing a value");
  // Needed because the test for `]` above runs before the comma is consumed; without it `[1,]`
  // would be reported as a missing value.
  if (text_[pos_] == ']') return peek_fail("trailing comma");
  return true;
}

Result<void> JsonTextReader::begin_object() {
  SORVANE_ASSIGN_OR_RETURN(auto kind, peek());
  if (kind != JsonPeek::Object) return err(invalid_type(*this, "a map"));
  if (depth_ == kJsonMaxDepth) return peek_fail("recursion limit exceeded");
  ++pos_;
  first_[++depth_] = true;
  return ok();
}

Result<bool> JsonTextReader::next_key(std::string& key) {
  if (!skip_ws()) return fail("EOF while parsing an object");
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first_[depth_]) {
    if (c != ',') return peek_fail("expected `,` or `}`");
    ++pos_;
    if (!skip_ws()) return fail("EOF while parsing a value");
    c = text_[pos_];
    if (c == '}') return peek_fail("trailing comma");
  }
  // Cleared on both paths, so from the second member on a comma is required.
  first_[depth_] = false;
  if (c != '"') return peek_fail("key must be a string");
  SORVANE_TRY(parse_string(key));
  if (!skip_ws()) return fail("EOF while parsing an object");
  if (text_[pos_] != ':') return peek_fail("expected `:`");
  // Stops right after the colon; white space before the value is left to peek().
  ++pos_;
  return true;
}

// Walks the value through the same calls as a normal read, so skipped text is checked just as
// strictly. The recursion is bounded by the depth limit in begin_array() and begin_object().
Result<void> JsonTextReader::skip_value() {
  SORVANE_ASSIGN_OR_RETURN(auto kind, peek());
  if (kind == JsonPeek::Array) {
    if (auto r = begin_array(); !r) return r;
    while (true) {
      SORVANE_ASSIGN_OR_RETURN(auto more, next_element());
      if (!more) return ok();
      if (auto r = skip_value(); !r) return r;
    }
  }
  if (kind == JsonPeek::Object) {
    if (auto r = begin_object(); !r) return r;
    while (true) {
      // One key buffer serves all nesting levels, which works because no level looks at the key
      // after this call.
      SORVANE_ASSIGN_OR_RETURN(auto more, next_key(scratch_key_));
      if (!more) return ok();
      if (auto r = skip_value(); !r) return r;
    }
  }
  return read_scalar_into(scratch_);
}

Result<JsonCapture> JsonTextReader::capture() {
  if (!skip_ws()) return fail("EOF while parsing a value");
  // Taken after the white space, so the offset is that of the value's first byte. The skip that
  // follows validates the value before a capture is handed out.
  std::size_t start = pos_;
  SORVANE_TRY(skip_value());
  return JsonCapture::of_text(text_, start);
}

Result<nlohmann::json> JsonTextReader::read_value() {
  SORVANE_ASSIGN_OR_RETURN(auto kind, peek());
  switch (kind) {
    case JsonPeek::Array: {
      SORVANE_TRY(begin_array());
      nlohmann::json array = nlohmann::json::array();
      while (true) {
        SORVANE_ASSIGN_OR_RETURN(auto more, next_element());
        if (!more) return array;
        SORVANE_ASSIGN_OR_RETURN(auto element, read_value());
        array.push_back(std::move(element));
      }
    }
    case JsonPeek::Object: {
      SORVANE_TRY(begin_object());
      nlohmann::json object = nlohmann::json::object();
      std::string key;
      while (true) {
        SORVANE_ASSIGN_OR_RETURN(auto more, next_key(key));
        if (!more) return object;
        SORVANE_ASSIGN_OR_RETURN(auto member, read_value());
        object[std::move(key)] = std::move(member);  // a repeated key keeps the last value
        // The move above leaves the key in an unspecified state, so next_key() is given a fresh
        // string.
        key = std::string();
      }
    }
    case JsonPeek::Null: {
      SORVANE_TRY(read_scalar_into(scratch_));
      return nlohmann::json();
    }
    case JsonPeek::Bool:
    case JsonPeek::Number: {
      SORVANE_TRY(read_scalar_into(scratch_));
      switch (scratch_.kind) {
        case JsonKind::Bool: return nlohmann::json(scratch_.b);
        case JsonKind::Unsigned: return nlohmann::json(scratch_.u);
        case JsonKind::Signed: return nlohmann::json(scratch_.i);
        // Only Float can arrive here, as a Bool or Number peek never produces a Null or String
        // scalar.
        default: return nlohmann::json(scratch_.f);
      }
    }
    case JsonPeek::String: {
      std::string s;
      // peek() has left pos_ on the quote, as parse_string() requires. Using a local string
      // instead of scratch_ lets the result be moved into the DOM value.
      SORVANE_TRY(parse_string(s));
      return nlohmann::json(std::move(s));
    }
  }
  return nlohmann::json();
}

Result<void> JsonTextReader::finish() {
  // True from skip_ws() means a byte is left. For `1 x` the error names column 3, the first
  // trailing byte.
  if (skip_ws()) return peek_fail("trailing characters");
  return ok();
}

}  // namespace sorvane
