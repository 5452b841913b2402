#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sorvane/schema/date_time.h"
#include "sorvane/schema/field.h"
#include "sorvane/schema/ip_addr.h"

namespace sorvane {

// The type code of a term, byte 4 of its bytes.
enum class TermType : char {
  Str = 's',
  U64 = 'u',
  I64 = 'i',
  F64 = 'f',
  Bool = 'o',
  Date = 'd',
  Facet = 'h',
  Bytes = 'b',
  Json = 'j',
  IpAddr = 'p',
};

// "Str", "U64", "I64", "F64", "Bool", "Date", "Facet", "Bytes", "Json",
// "IpAddr".
std::string_view term_type_name(TermType type);
// The type of a code byte, or nothing for a byte that is none of the ten.
std::optional<TermType> term_type_from_code(std::uint8_t code);

// Order-preserving bijections between numbers and u64: unsigned comparison of
// the results gives the numeric order of the inputs. Signed values get bit 63
// inverted; doubles with the sign bit clear get bit 63 inverted, negative
// doubles all bits inverted.
inline std::uint64_t i64_to_u64(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (1ULL << 63); }
inline std::int64_t u64_to_i64(std::uint64_t v) { return static_cast<std::int64_t>(v ^ (1ULL << 63)); }
std::uint64_t f64_to_u64(double v);
double u64_to_f64(std::uint64_t v);

// One value of one field as the term dictionary keys it. Layout:
//
//   bytes 0-3   field id, u32 big-endian
//   byte  4     type code (TermType)
//   bytes 5..   value bytes:
//     s  UTF-8 text, no length, no terminator
//     u  u64 big-endian
//     i  i64 with bit 63 inverted, big-endian
//     f  f64 in the order-preserving form above, big-endian
//     d  nanoseconds since the epoch, encoded like i
//     o  u64 0 or 1, big-endian
//     p  16 octets of the IPv6 address
//     h  encoded facet (segments separated by 0x00)
//     b  raw bytes
//     j  JSON path (segments separated by 0x01), 0x00, then a nested type
//        code and its value bytes
//
// Plain unsigned byte-wise comparison of whole terms orders them by field,
// then type, then value. Every term built here is at least 5 bytes long.
class Term {
 public:
  static constexpr std::size_t kHeaderLen = 5;

  static Term from_field_text(Field field, std::string_view text);
  static Term from_field_u64(Field field, std::uint64_t value);
  static Term from_field_i64(Field field, std::int64_t value);
  static Term from_field_f64(Field field, double value);
  static Term from_field_bool(Field field, bool value);
  static Term from_field_date(Field field, DateTime value);
  static Term from_field_ip_addr(Field field, const Ipv6Addr& value);
  static Term from_field_facet(Field field, std::string_view encoded_facet);
  static Term from_field_bytes(Field field, std::string_view bytes);
  // A JSON term: `path` as the JSON path writer builds it, then 0x00, then
  // `leaf`'s type code and value bytes (`leaf` is a term of any field).
  static Term from_field_json_path(Field field, std::string_view path, const Term& leaf);
  // A term of the given type with value bytes given as they are (query code
  // building bounds or new values under an existing header).
  static Term from_field_type_and_value(Field field, TermType type, std::string_view value_bytes);
  // Takes bytes as they are; the caller guarantees at least the 5-byte
  // header with a valid type code.
  static Term wrap(std::string bytes);

  Field field() const;
  // Stops the process with "The term has an invalid type code" on a
  // malformed term.
  TermType typ() const;
  // Everything after the 5-byte header.
  std::string_view value_bytes() const;
  // The whole term.
  std::string_view as_bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

  // Typed reads of the value: nothing when the type differs, the value has
  // the wrong size, or (s, h) the bytes are not UTF-8.
  std::optional<std::uint64_t> as_u64() const;
  std::optional<std::int64_t> as_i64() const;
  std::optional<double> as_f64() const;
  std::optional<bool> as_bool() const;
  std::optional<DateTime> as_date() const;
  std::optional<Ipv6Addr> as_ip_addr() const;
  std::optional<std::string_view> as_str() const;
  std::optional<std::string_view> as_facet() const;
  std::optional<std::string_view> as_bytes_value() const;
  // For a JSON term: the path bytes before the 0x00, and what follows it (the
  // nested type code and value bytes).
  std::optional<std::string_view> json_path() const;
  std::optional<std::string_view> json_value_bytes() const;

  // "Term(field=<id>, <debug_value>)".
  std::string debug() const;
  // "type=<name>, <value>" of the bytes from byte 4 on; a JSON term writes
  // "path=<path with 0x01 as .>, " and then its nested value the same way.
  std::string debug_value() const;

  friend bool operator==(const Term&, const Term&) = default;
  friend std::strong_ordering operator<=>(const Term& a, const Term& b) { return a.bytes_.compare(b.bytes_) <=> 0; }

 private:
  explicit Term(std::string bytes) : bytes_(std::move(bytes)) {}
  static Term with_header(Field field, TermType type, std::size_t value_len);
  std::optional<std::string_view> fixed_value(TermType type, std::size_t len) const;

  std::string bytes_;
};

// The value text routine of the debug form, over a type code and its value
// bytes (used for nested JSON values too).
std::string debug_typed_value(std::string_view type_and_value);

}  // namespace sorvane
