/*
 * Builds, reads and prints terms, each held as one byte string: the field id in four big-endian
 * bytes, a type code byte, then the value. The from_field functions lay out those bytes through
 * with_header, and the as_ readers go through fixed_value, which checks type and length before
 * decoding. A JSON term nests a second typed value behind its path, so the debug printing calls
 * itself for that part. Numbers are written big-endian, and each reader must undo exactly the
 * mapping its builder applied.
 */
#include "sorvane/schema/term.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "sorvane-common/big_endian.h"
#include "sorvane-common/debug_text.h"
#include "sorvane-common/fatal.h"
#include "sorvane/schema/facet.h"

namespace sorvane {
namespace {

constexpr std::string_view kInvalidTypeCode = "The term has an invalid type code";

// Callers pass exactly eight bytes, as checked by fixed_value. The cast to an unsigned byte
// matters: where char is signed, 0xFF would widen to -1 and overwrite the higher bits.
std::uint64_t get_u64_be(std::string_view bytes) {
  std::uint64_t v = 0;
  for (char c : bytes.substr(0, 8)) v = v << 8 | static_cast<std::uint8_t>(c);
  return v;
}

// The shortest decimal text that reads back to the same double, always with a
// fractional part or an exponent: 1.0, 0.5, 1e-5, 1e16, 1.5e16. Exponent form
// is used for non-zero magnitudes below 1e-4 and from 1e16 on.
std::string debug_f64(double v) {
  // NaN and infinities must leave here, since their text has no exponent for the parsing below to
  // find.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buffer[64];
  // Without a precision argument, to_chars gives the shortest digits that read back exactly.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  // sci is [-]d[.ddd]e[+-]xx
  std::string out;
  // The sign is taken from the text, not from a comparison with zero, so -0.0 prints as "-0.0".
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  digits.push_back(sci[0]);
  // With a single digit, as in 5e-01, the e is at index 1 and there is no point to skip.
  if (e > 1) digits.append(sci.substr(2, e - 2));
  int exponent = 0;
  // from_chars does not accept a leading plus, so it is stepped over, while a minus is left for it
  // to parse.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  const bool zero = v == 0.0;
  if (!zero && (exponent < -4 || exponent >= 16)) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.append(std::to_string(exponent));
    return out;
  }
  if (zero) {
    out.append("0.0");
    return out;
  }
  if (exponent < 0) {
    out.append("0.");
    // For 0.00012 the digits are 12 and the exponent is -4: three zeros go in, giving 0.00012.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
    return out;
  }
  // The number of digits before the point. 150 has digits 15 and exponent 2, so it is padded to
  // three digits and becomes 150.0; 12.5 has digits 125 and exponent 1, so the point goes after
  // the second digit.
  const auto int_len = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= int_len) {
    out.append(digits);
    out.append(int_len - digits.size(), '0');
    out.append(".0");
  } else {
    out.append(digits, 0, int_len);
    out.push_back('.');
    out.append(digits, int_len);
  }
  return out;
}

// year-month-dayThour:minute:second, "." and the fraction when it is not
// zero, then "Z".
std::string debug_date(DateTime date) { return format_rfc3339(date); }

std::string debug_bytes(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.append(", ");
    // The cast makes the byte 0xFF print as 255, not as a negative number.
    out.append(std::to_string(static_cast<std::uint8_t>(bytes[i])));
  }
  out.push_back(']');
  return out;
}

}  // namespace

std::string_view term_type_name(TermType type) {
  switch (type) {
    case TermType::Str: return "Str";
    case TermType::U64: return "U64";
    case TermType::I64: return "I64";
    case TermType::F64: return "F64";
    case TermType::Bool: return "Bool";
    case TermType::Date: return "Date";
    case TermType::Facet: return "Facet";
    case TermType::Bytes: return "Bytes";
    case TermType::Json: return "Json";
    case TermType::IpAddr: return "IpAddr";
  }
  return "";
}

// The letters accepted here must match the enum's values, because the code is cast straight to
// TermType. A new type has to be added here, in term_type_name and in debug_typed_value.
std::optional<TermType> term_type_from_code(std::uint8_t code) {
  switch (code) {
    case 's':
    case 'u':
    case 'i':
    case 'f':
    case 'o':
    case 'd':
    case 'h':
    case 'b':
    case 'j':
    case 'p': return static_cast<TermType>(code);
    default: return std::nullopt;
  }
}

// Makes unsigned order follow numeric order. Positive values get the top bit set and so land above
// all negative ones; inverting negatives reverses their order, so -2.0 comes out below -1.0. For
// example, 1.0 becomes 0xBFF0000000000000 and -1.0 becomes 0x400FFFFFFFFFFFFF.
std::uint64_t f64_to_u64(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  return (bits >> 63) == 0 ? bits ^ (1ULL << 63) : ~bits;
}

// A set top bit now marks a value whose sign bit was clear, so the test is the reverse of the one
// in f64_to_u64.
double u64_to_f64(std::uint64_t v) { return std::bit_cast<double>((v >> 63) != 0 ? v ^ (1ULL << 63) : ~v); }

// The value part is left as zero bytes of the requested length; the caller has to fill it.
Term Term::with_header(Field field, TermType type, std::size_t value_len) {
  std::string bytes(kHeaderLen + value_len, '\0');
  put_u32_be(bytes.data(), field);
  bytes[4] = static_cast<char>(type);
  return Term(std::move(bytes));
}

Term Term::from_field_text(Field field, std::string_view text) {
  return from_field_type_and_value(field, TermType::Str, text);
}

Term Term::from_field_u64(Field field, std::uint64_t value) {
  Term t = with_header(field, TermType::U64, 8);
  put_u64_be(t.bytes_.data() + kHeaderLen, value);
  return t;
}

Term Term::from_field_i64(Field field, std::int64_t value) {
  Term t = with_header(field, TermType::I64, 8);
  put_u64_be(t.bytes_.data() + kHeaderLen, i64_to_u64(value));
  return t;
}

Term Term::from_field_f64(Field field, double value) {
  Term t = with_header(field, TermType::F64, 8);
  put_u64_be(t.bytes_.data() + kHeaderLen, f64_to_u64(value));
  return t;
}

// A bool takes a full eight bytes, 0 or 1, and as_bool rejects any other length.
Term Term::from_field_bool(Field field, bool value) {
  Term t = with_header(field, TermType::Bool, 8);
  put_u64_be(t.bytes_.data() + kHeaderLen, value ? 1 : 0);
  return t;
}

Term Term::from_field_date(Field field, DateTime value) {
  Term t = with_header(field, TermType::Date, 8);
  put_u64_be(t.bytes_.data() + kHeaderLen, i64_to_u64(value.nanos));
  return t;
}

Term Term::from_field_ip_addr(Field field, const Ipv6Addr& value) {
  Term t = with_header(field, TermType::IpAddr, 16);
  std::memcpy(t.bytes_.data() + kHeaderLen, value.data(), 16);
  return t;
}

Term Term::from_field_facet(Field field, std::string_view encoded_facet) {
  return from_field_type_and_value(field, TermType::Facet, encoded_facet);
}

Term Term::from_field_bytes(Field field, std::string_view bytes) {
  return from_field_type_and_value(field, TermType::Bytes, bytes);
}

// The value part is the path, a zero byte, then the leaf's type code and value; the leaf's own
// field id is dropped. Path "a" with a u64 leaf takes 1 + 1 + 9 = 11 bytes. The path must not
// contain a zero byte, as the readers split at the first one.
Term Term::from_field_json_path(Field field, std::string_view path, const Term& leaf) {
  const std::string_view typed = leaf.as_bytes().substr(4);
  Term t = with_header(field, TermType::Json, path.size() + 1 + typed.size());
  char* out = t.bytes_.data() + kHeaderLen;
  std::memcpy(out, path.data(), path.size());
  out[path.size()] = '\0';
  std::memcpy(out + path.size() + 1, typed.data(), typed.size());
  return t;
}

// Neither the length nor the encoding of the value is checked against the type; that is left to
// the readers.
Term Term::from_field_type_and_value(Field field, TermType type, std::string_view value_bytes) {
  Term t = with_header(field, type, value_bytes.size());
  std::memcpy(t.bytes_.data() + kHeaderLen, value_bytes.data(), value_bytes.size());
  return t;
}

// Takes the bytes as they are. Too short a string or an unknown type code shows up later, when
// typ() stops the process.
Term Term::wrap(std::string bytes) { return Term(std::move(bytes)); }

// Needs at least four bytes, which this function does not check itself.
Field Term::field() const {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes_[i]);
  return v;
}

TermType Term::typ() const {
  if (bytes_.size() < kHeaderLen) fatal(kInvalidTypeCode);
  auto type = term_type_from_code(static_cast<std::uint8_t>(bytes_[4]));
  if (!type) fatal(kInvalidTypeCode);
  return *type;
}

std::string_view Term::value_bytes() const {
  SORVANE_ASSERT(bytes_.size() >= kHeaderLen);
  return std::string_view(bytes_).substr(kHeaderLen);
}

// A len of 0 accepts any length, for the variable-sized types. A wrong type or length gives
// nullopt, but a malformed header is fatal in typ(). The view points into this term's bytes, so it
// must not outlive them.
std::optional<std::string_view> Term::fixed_value(TermType type, std::size_t len) const {
  if (typ() != type) return std::nullopt;
  std::string_view v = value_bytes();
  if (len != 0 && v.size() != len) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> Term::as_u64() const {
  auto v = fixed_value(TermType::U64, 8);
  if (!v) return std::nullopt;
  return get_u64_be(*v);
}

std::optional<std::int64_t> Term::as_i64() const {
  auto v = fixed_value(TermType::I64, 8);
  if (!v) return std::nullopt;
  return u64_to_i64(get_u64_be(*v));
}

std::optional<double> Term::as_f64() const {
  auto v = fixed_value(TermType::F64, 8);
  if (!v) return std::nullopt;
  return u64_to_f64(get_u64_be(*v));
}

std::optional<bool> Term::as_bool() const {
  auto v = fixed_value(TermType::Bool, 8);
  if (!v) return std::nullopt;
  return get_u64_be(*v) != 0;
}

std::optional<DateTime> Term::as_date() const {
  auto v = fixed_value(TermType::Date, 8);
  if (!v) return std::nullopt;
  return DateTime{u64_to_i64(get_u64_be(*v))};
}

std::optional<Ipv6Addr> Term::as_ip_addr() const {
  auto v = fixed_value(TermType::IpAddr, 16);
  if (!v) return std::nullopt;
  Ipv6Addr addr;
  std::memcpy(addr.data(), v->data(), 16);
  return addr;
}

std::optional<std::string_view> Term::as_str() const {
  auto v = fixed_value(TermType::Str, 0);
  // Building a term does not check the encoding, so it is checked on each read.
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

std::optional<std::string_view> Term::as_facet() const {
  auto v = fixed_value(TermType::Facet, 0);
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

std::optional<std::string_view> Term::as_bytes_value() const { return fixed_value(TermType::Bytes, 0); }

std::optional<std::string_view> Term::json_path() const {
  auto v = fixed_value(TermType::Json, 0);
  if (!v) return std::nullopt;
  // The first zero byte ends the path; later ones belong to the value, where numbers often contain
  // them.
  const std::size_t end = v->find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  return v->substr(0, end);
}

std::optional<std::string_view> Term::json_value_bytes() const {
  auto v = fixed_value(TermType::Json, 0);
  if (!v) return std::nullopt;
  const std::size_t end = v->find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  // The result starts with the leaf's type code, the form debug_typed_value takes.
  return v->substr(end + 1);
}

// Expects a type code followed by the value, without a field id. An empty input or unknown code is
// fatal, while a value its reader rejects is just left out: a u64 of three bytes prints as
// "type=U64, ".
std::string debug_typed_value(std::string_view typed) {
  if (typed.empty()) fatal(kInvalidTypeCode);
  auto type = term_type_from_code(static_cast<std::uint8_t>(typed[0]));
  if (!type) fatal(kInvalidTypeCode);
  std::string out = "type=";
  out.append(term_type_name(*type));
  out.append(", ");
  // A throwaway term with field 0 reuses the typed readers.
  const Term t = Term::from_field_type_and_value(0, *type, typed.substr(1));
  switch (*type) {
    case TermType::Str:
      if (auto s = t.as_str()) out.append(debug_quoted(*s));
      break;
    case TermType::U64:
      if (auto v = t.as_u64()) out.append(std::to_string(*v));
      break;
    case TermType::I64:
      if (auto v = t.as_i64()) out.append(std::to_string(*v));
      break;
    case TermType::F64:
      if (auto v = t.as_f64()) out.append(debug_f64(*v));
      break;
    case TermType::Bool:
      if (auto v = t.as_bool()) out.append(*v ? "true" : "false");
      break;
    case TermType::Date:
      if (auto v = t.as_date()) out.append(debug_date(*v));
      break;
    case TermType::IpAddr:
      if (auto v = t.as_ip_addr()) out.append(format_ipv6(*v));
      break;
    case TermType::Facet:
      if (auto v = t.as_facet()) {
        out.append("Facet(");
        out.append(facet_to_display(*v));
        out.push_back(')');
      }
      break;
    case TermType::Bytes: out.append(debug_bytes(t.value_bytes())); break;
    case TermType::Json: {
      const std::string_view rest = typed.substr(1);
      const std::size_t end = rest.find('\0');
      if (end == std::string_view::npos) break;
      const std::string_view path = rest.substr(0, end);
      // A path that is not UTF-8 cannot be shown; the value is left out
      // rather than stopping the process over a diagnostic text.
      if (!is_valid_utf8(path)) break;
      out.append("path=");
      // The byte 0x01 separates path segments and is shown as a dot. Path a, 0x01, b with the u64
      // value 5 prints as "type=Json, path=a.b, type=U64, 5".
      for (char c : path) out.push_back(c == '\x01' ? '.' : c);
      out.append(", ");
      out.append(debug_typed_value(rest.substr(end + 1)));
      break;
    }
  }
  return out;
}

std::string Term::debug_value() const {
  SORVANE_ASSERT(bytes_.size() >= kHeaderLen);
  // Skips the four field bytes but keeps the type code, which debug_typed_value reads first.
  return debug_typed_value(std::string_view(bytes_).substr(4));
}

// A u64 term of field 3 with value 7 gives "Term(field=3, type=U64, 7)".
std::string Term::debug() const {
  std::string out = "Term(field=";
  out.append(std::to_string(field()));
  out.append(", ");
  out.append(debug_value());
  out.push_back(')');
  return out;
}

}  // namespace sorvane
