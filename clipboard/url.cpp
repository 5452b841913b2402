/*
 * Parses URLs with the URL standard's state machine, without support for a base URL, writes them
 * back in normalised form, and answers two questions about copied text: does it look like a link,
 * and what is its origin. parse_url cleans the input and gives it to UrlParser, which walks the
 * bytes, gathers pieces in one shared buffer and fills a Url. Hosts go through parse_host, which
 * chooses between IPv6, opaque and domain handling. A failure at any depth comes out as an empty
 * optional. is_link_text looks only at the text and never calls the parser, so the two can
 * disagree.
 */
#include "clipboard/url.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <utility>

#include <unicode/bytestream.h>
#include <unicode/idna.h>
#include <unicode/stringpiece.h>

#include "platform/shell/asset_protocol.h"
#include "sorvane-common/debug_text.h"

namespace clipboard {
namespace {

// Lies outside 0..255, so the end of the input can pass through the same character tests as a byte
// and match none of them.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that is_hex_digit accepts. Setting bit 0x20 folds the case: 'B' (0x42) becomes
// 'b' (0x62), which gives 11.
int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }
// The sign check keeps kEof from being narrowed to byte 0xFF. A set written as a literal ends at
// its terminator and cannot contain NUL, so a caller that has to match 0 tests for it separately.
bool is_one_of(int c, std::string_view set) { return c >= 0 && set.find(static_cast<char>(c)) != set.npos; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// "file" is special but has no default port, which is why it is named here rather than found
// through default_port.
bool special_scheme(std::string_view scheme) { return scheme == "file" || default_port(scheme).has_value(); }

// ---- Percent-encoding ------------------------------------------------------

// The encode sets nest: each adds to the C0-control set (controls and every
// byte above "~", so every byte of a non-ASCII character).
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// "%" is in none of the sets, so escapes already in the input pass unchanged: "%20" stays "%20"
// and does not become "%2520".
bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return is_one_of(c, " \"<>`");
    case EncodeSet::Query: return is_one_of(c, " \"#<>");
    case EncodeSet::SpecialQuery: return is_one_of(c, " \"#<>'");
    case EncodeSet::Path: return is_one_of(c, " \"#<>?^`{}");
    case EncodeSet::Userinfo: return is_one_of(c, " \"#<>?^`{}/:;=@[\\]|");
  }
  return true;
}

// Works on single bytes, so one non-ASCII character yields several escapes: "é" is the bytes C3 A9
// and comes out as "%C3%A9".
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!needs_encoding(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
}

// ---- Hosts -----------------------------------------------------------------

bool is_forbidden_host_byte(unsigned char c) { return c == 0 || is_one_of(c, "\t\n\r #/:<>?@[\\]^|"); }

bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

std::string serialize_ipv4(std::uint32_t address) {
  return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
         std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

// One part of an IPv4 address: decimal, octal after "0", hexadecimal after
// "0x"; "0x" alone is 0. Values are capped above 2^32, which every caller
// refuses anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  // Refuses the gap in "1..2".
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  constexpr std::uint64_t kCap = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (char ch : part) {
    int c = static_cast<unsigned char>(ch);
    bool digit = radix == 16 ? is_hex_digit(c) : radix == 10 ? is_digit(c) : c >= '0' && c <= '7';
    if (!digit) return std::nullopt;
    // The cap stops a long run of digits from wrapping round to a small, acceptable number. With
    // the value held at 2^33, the next multiplication by at most 16 stays far below 64 bits.
    value = std::min(kCap, value * radix + static_cast<std::uint64_t>(hex_value(c)));
  }
  return value;
}

// Returns at least one part, so callers may use back() unchecked: "" gives one empty part and
// "a.b." gives "a", "b" and "". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == text.npos ? text.npos : dot - start));
    if (dot == text.npos) return parts;
    start = dot + 1;
  }
}

// Whether a domain is meant as an IPv4 address: its last label (a final
// empty one aside) is all digits or a valid hexadecimal part.
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && is_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view text) {
  auto parts = split_dots(text);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills the bytes the others leave: 32 bits alone, 8 of four.
  std::uint64_t last = numbers.back();
  if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return serialize_ipv4(static_cast<std::uint32_t>(address));
}

using Ipv6 = std::array<std::uint16_t, 8>;

// Eight hexadecimal pieces, one "::" for a run of zeros, and an optional
// dotted IPv4 address in place of the last two pieces.
std::optional<Ipv6> parse_ipv6(std::string_view text) {
  Ipv6 address{};
  int piece = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  // Gives kEof past the end, so the lookahead below needs no bounds checks.
  auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // Counts "::" as one piece, so it stands for at least one zero, and remembers the index where
    // the pieces after it begin.
    compress = ++piece;
  }
  while (at(p) != kEof) {
    // Text left over after eight pieces is an error; this check also keeps the writes to `address`
    // in bounds.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // The colon that ends a piece is consumed with that piece, so a colon seen here is the
      // second of a "::". Only one such run is allowed, as two would leave the lengths of the gaps
      // undecided.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_hex_digit(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0 || piece > 6) return std::nullopt;
      // The digits just read were taken as hexadecimal; step back and read them again as decimal.
      // An IPv4 tail fills two pieces, hence the limit of 6 above.
      p -= length;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        if (numbers_seen > 0) {
          if (at(p) != '.' || numbers_seen >= 4) return std::nullopt;
          ++p;
        }
        if (!is_digit(at(p))) return std::nullopt;
        std::optional<unsigned> number;
        while (is_digit(at(p))) {
          unsigned digit = at(p) - '0';
          if (number == 0u) return std::nullopt;  // no leading zeros
          number = number ? *number * 10 + digit : digit;
          if (*number > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one 16-bit piece: "192.168" becomes 192 * 0x100 + 168 =
        // 0xC0A8. `piece` therefore advances after the second and the fourth number.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *number);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // Refuses a single colon at the end, as in "1:2:". "1::" gets past, because its second colon
      // is still unread at this point.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Move the pieces after "::" to the end; zeros fill the gap.
    int swaps = piece - *compress;
    // For "::1", `compress` is 1 and `piece` is 2, so one swap moves the 1 from index 1 to index
    // 7. Working from the back keeps the pieces in order.
    for (int i = 7; i != 0 && swaps > 0; --i, --swaps) std::swap(address[i], address[*compress + swaps - 1]);
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first of the longest runs of two or more zero pieces becomes "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The piece before the run has already written its own colon, so one more completes the
      // "::"; only a run at the very start needs both. 1,0,0,0,0,0,0,1 is written "1:" then ":"
      // then "1".
      out += i == 0 ? "::" : ":";
      // One less than the length of the run, because the loop's own increment adds the last step.
      i += best - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (address[i] >> shift) & 0xF;
      // Drops leading zeros but always writes the lowest digit, so a zero piece outside the run
      // appears as "0".
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out + "]";
}

// The instance is created on first use and kept. A failed creation is kept as well: later calls
// return null without another attempt, and names that need ICU are then refused.
const icu::IDNA* uts46() {
  // CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength stay off: the
  // errors they would add are ignored below.
  static const std::unique_ptr<icu::IDNA> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::IDNA> idna(icu::IDNA::createUTS46Instance(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        status));
    return U_SUCCESS(status) ? std::move(idna) : nullptr;
  }();
  return instance.get();
}

// Plain ASCII names are only lowercased; names with other characters, or with a label starting
// "xn--", go through ICU. So "EXAMPLE.com" gives "example.com" and "bücher.de" gives
// "xn--bcher-kva.de".
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool plain_ascii = true;
  for (char c : domain) plain_ascii = plain_ascii && static_cast<unsigned char>(c) < 0x80;
  if (plain_ascii) {
    for (std::string_view label : split_dots(domain)) {
      if (label.size() >= 4 && to_lower(label[0]) == 'x' && to_lower(label[1]) == 'n' && label[2] == '-' &&
          label[3] == '-') {
        plain_ascii = false;  // punycode must be checked
      }
    }
  }
  std::string ascii;
  if (plain_ascii) {
    for (char c : domain) ascii += to_lower(c);
  } else {
    const icu::IDNA* idna = uts46();
    if (idna == nullptr) return std::nullopt;
    // The plain ASCII path checks neither label lengths, empty labels nor hyphens, so ignoring
    // those errors makes both paths accept the same shapes. Any other error bit still refuses the
    // name.
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    icu::IDNAInfo info;
    UErrorCode status = U_ZERO_ERROR;
    icu::StringByteSink<std::string> sink(&ascii);
    idna->nameToASCII_UTF8(icu::StringPiece(domain.data(), static_cast<std::int32_t>(domain.size())), sink, info,
                           status);
    // ICU reports a bad name through `info`, not through `status`, so both have to be tested.
    if (U_FAILURE(status) || (info.getErrors() & ~kIgnored) != 0) return std::nullopt;
  }
  if (ascii.empty()) return std::nullopt;
  for (char c : ascii) {
    // Checked on the finished text because the caller has already percent-decoded it: "a%2Fb"
    // arrives as "a/b", and its slash would otherwise end up inside the host.
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return ascii;
}

// The host of a URL, serialised; nothing when it is not valid. A
// non-special URL's host is opaque: only percent-encoded, never a domain.
std::optional<std::string> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (opaque) {
    for (char c : input) {
      if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return std::nullopt;
    }
    std::string host;
    append_encoded(host, input, EncodeSet::C0Control);
    return host;
  }
  auto ascii = domain_to_ascii(sorvane::lossy_utf8(platform::shell::percent_decode(input)));
  if (!ascii) return std::nullopt;
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- Paths -----------------------------------------------------------------

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

// The path state leaves "%" alone, so an escaped dot reaches these tests as it was typed and
// counts as a dot: "/a/%2E%2e/b" becomes "/b".
bool is_single_dot(std::string_view segment) { return segment == "." || equals_ignoring_case(segment, "%2e"); }

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.") ||
         equals_ignoring_case(segment, "%2e%2e");
}

// "C:" or "C|"; normalised only with ":".
bool is_drive_letter(std::string_view segment, bool normalised) {
  return segment.size() == 2 && is_alpha(static_cast<unsigned char>(segment[0])) &&
         (segment[1] == ':' || (!normalised && segment[1] == '|'));
}

}  // namespace

// ---- The parser --------------------------------------------------------------

// The standard's state machine, run over bytes: every delimiter is ASCII,
// and a character above U+007F is in every encode set, so handling its UTF-8
// bytes one at a time gives the same result as handling it whole.
class UrlParser {
 public:
  explicit UrlParser(std::string input) : input_(std::move(input)) {}

  std::optional<Url> run() {
    State state = State::SchemeStart;
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    for (p_ = 0;; ++p_) {
      int c = p_ < size ? static_cast<unsigned char>(input_[p_]) : kEof;
      if (!step(state, c)) return std::nullopt;
      if (p_ >= size) return std::move(url_);
    }
  }

 private:
  enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  bool remaining_starts_with(char c) const {
    return p_ + 1 < static_cast<std::ptrdiff_t>(input_.size()) && input_[p_ + 1] == c;
  }
  // A backslash separates like "/" in special schemes only; elsewhere it is ordinary data.
  bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }

  // One character (or the end) in `state`; false on failure.
  bool step(State& state, int c) {
    switch (state) {
      case State::SchemeStart:
        if (!is_alpha(c)) return false;  // no scheme: only a relative URL, which needs a base
        buffer_ += to_lower(static_cast<char>(c));
        state = State::Scheme;
        return true;

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += to_lower(static_cast<char>(c));
          return true;
        }
        if (c != ':') return false;
        url_.scheme_ = std::exchange(buffer_, {});
        special_ = special_scheme(url_.scheme_);
        if (url_.scheme_ == "file") {
          state = State::File;
        } else if (special_) {
          state = State::SpecialAuthoritySlashes;
        } else if (remaining_starts_with('/')) {
          state = State::PathOrAuthority;
          ++p_;
        } else {
          url_.opaque_path_ = true;
          // An opaque path is kept as exactly one string; Url::path() relies on that element being
          // there.
          url_.path_.assign(1, {});
          state = State::OpaquePath;
        }
        return true;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with('/')) {
          ++p_;
        } else {
          --p_;
        }
        return true;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p_;
        }
        return true;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p_;
        }
        return true;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char b : buffer_) {
            // Only the first colon separates username from password. Later ones are part of the
            // password and are encoded as "%3A".
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_encoded(password_token_seen_ ? url_.password_ : url_.username_, static_cast<unsigned char>(b),
                           EncodeSet::Userinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
          if (at_sign_seen_ && buffer_.empty()) return false;  // credentials without a host
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state = State::Host;
        } else {
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::Host:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;
          if (!take_host()) return false;
          state = State::Port;
        } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
          --p_;
          if (special_ && buffer_.empty()) return false;
          if (!take_host()) return false;
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::Port:
        if (is_digit(c)) {
          buffer_ += static_cast<char>(c);
          return true;
        }
        if (c != kEof && c != '?' && c != '#' && !is_slash(c)) return false;
        if (!buffer_.empty()) {
          std::uint32_t port = 0;
          for (char d : buffer_) {
            port = port * 10 + static_cast<std::uint32_t>(d - '0');
            // Tested after every digit, so `port` cannot overflow however many digits follow.
            if (port > 0xFFFF) return false;
          }
          if (default_port(url_.scheme_) != port) url_.port_ = static_cast<std::uint16_t>(port);
          buffer_.clear();
        }
        state = State::PathStart;
        --p_;
        return true;

      case State::File:
        url_.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p_;
        }
        return true;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p_;
        }
        return true;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (is_drive_letter(buffer_, false)) {
            // "file://C:/x": the drive letter is the path's first segment;
            // the buffer carries it into the path state.
            state = State::Path;
          } else if (buffer_.empty()) {
            url_.host_ = std::string();
            state = State::PathStart;
          } else {
            if (!take_host()) return false;
            if (url_.host_ == "localhost") url_.host_ = std::string();
            state = State::PathStart;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::PathStart:
        if (special_) {
          state = State::Path;
          if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
          url_.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p_;
        }
        return true;

      case State::Path:
        if (c == kEof || is_slash(c) || c == '?' || c == '#') {
          end_segment(is_slash(c));
          if (c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          // Encoded on the way in, so a completed segment can be stored as it is.
          append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        return true;

      case State::OpaquePath:
        if (c == '?') {
          url_.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          append_encoded(url_.path_[0], static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        return true;

      case State::Query:
        if (c == '#' || c == kEof) {
          // Only special schemes also escape the single quote in a query.
          append_encoded(*url_.query_, buffer_, special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::Fragment:
        if (c != kEof) append_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
        return true;
    }
    return false;
  }

  bool take_host() {
    auto host = parse_host(buffer_, !special_);
    if (!host) return false;
    url_.host_ = std::move(host);
    buffer_.clear();
    return true;
  }

  // The segment in the buffer is complete; `more` when a "/" follows it.
  void end_segment(bool more) {
    // A dot segment at the end leaves an empty segment behind to keep the trailing slash:
    // "/a/b/.." gives "/a/", while "/a/b/../c" gives "/a/c".
    auto& path = url_.path_;
    if (is_double_dot(buffer_)) {
      bool drive_root = url_.scheme_ == "file" && path.size() == 1 && is_drive_letter(path[0], true);
      if (!path.empty() && !drive_root) path.pop_back();
      if (!more) path.emplace_back();
    } else if (is_single_dot(buffer_)) {
      if (!more) path.emplace_back();
    } else {
      if (url_.scheme_ == "file" && path.empty() && is_drive_letter(buffer_, false)) buffer_[1] = ':';
      path.push_back(buffer_);
    }
    buffer_.clear();
  }

  std::string input_;
  std::ptrdiff_t p_ = 0;
  // Shared by the states in turn. Each has to leave it empty for the next, with one exception:
  // FileHost passes a drive letter on to Path.
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  Url url_;
};

std::string Url::path() const {
  if (opaque_path_) return path_[0];
  std::string out;
  // No segments give "", and one empty segment gives "/".
  for (const auto& segment : path_) out += '/' + segment;
  return out;
}

bool Url::is_special() const { return special_scheme(scheme_); }

std::string Url::serialize() const {
  std::string out = scheme_ + ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ':' + password_;
      out += '@';
    }
    out += *host_;
    if (port_) out += ':' + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    out += "/.";  // keeps "//" at the start of the path from reading as a host
  }
  out += path();
  if (query_) out += '?' + *query_;
  if (fragment_) out += '#' + *fragment_;
  return out;
}

std::optional<Url> parse_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces go, then every tab and newline.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    // Dropping line breaks inside the text joins an address that was wrapped over two lines.
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  return UrlParser(sorvane::lossy_utf8(cleaned)).run();
}

// ---- The clipboard's URL tests -------------------------------------------------

bool is_link_text(std::string_view text) {
  if (text.find(' ') != text.npos) return false;
  // The prefix alone decides; nothing after it is checked except for the spaces refused above.
  if (text.starts_with("http://") || text.starts_with("https://") || text.starts_with("www.") ||
      text.starts_with("localhost:")) {
    return true;
  }
  // Otherwise a dotted name: two or more non-empty labels of [A-Za-z0-9-],
  // the last of 2 or 3 bytes. (A leading "http(s)://" or "www." has been
  // taken above.)
  std::string_view last = text.substr(text.rfind('.') == text.npos ? 0 : text.rfind('.') + 1);
  // "example.com" passes and "example.info" does not. Text without a dot is taken whole here and
  // refused by the label count below.
  if (last.size() != 2 && last.size() != 3) return false;
  auto labels = split_dots(text);
  if (labels.size() < 2) return false;
  for (std::string_view label : labels) {
    if (label.empty()) return false;
    for (char c : label) {
      if (!is_alpha(static_cast<unsigned char>(c)) && !is_digit(c) && c != '-') return false;
    }
  }
  return true;
}

std::optional<std::string> domain_from_url(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || !parsed->host() || parsed->host()->empty()) return std::nullopt;
  std::string origin = parsed->scheme() + "://" + *parsed->host();
  if (parsed->port()) origin += ':' + std::to_string(*parsed->port());
  return origin;
}

}  // namespace clipboard
