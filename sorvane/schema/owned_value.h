#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "sorvane/schema/date_time.h"
#include "sorvane/schema/document.h"
#include "sorvane/schema/ip_addr.h"
#include "sorvane/tokenizer/pre_tokenized_string.h"

namespace sorvane {

class Schema;

// A self-contained value tree: values decoded from the document store,
// values grouped by field name for display, values converted from and to
// JSON. Objects keep their members in the order given (duplicate keys
// allowed).
class OwnedValue {
 public:
  struct Facet {
    std::string encoded;  // segments separated by 0x00
    friend bool operator==(const Facet&, const Facet&) = default;
  };
  struct Bytes {
    std::string bytes;
    friend bool operator==(const Bytes&, const Bytes&) = default;
  };
  using Array = std::vector<OwnedValue>;
  using Object = std::vector<std::pair<std::string, OwnedValue>>;

  // The thirteen kinds, in this order.
  enum class Kind : std::uint8_t {
    Null,
    Str,
    PreTokStr,
    U64,
    I64,
    F64,
    Bool,
    Date,
    Facet,
    Bytes,
    Array,
    Object,
    IpAddr,
  };
  using Variant = std::variant<std::monostate, std::string, PreTokenizedString, std::uint64_t, std::int64_t, double,
                               bool, DateTime, Facet, Bytes, Array, Object, Ipv6Addr>;

  OwnedValue() = default;
  template <class T>
  requires std::is_constructible_v<Variant, T&&> OwnedValue(T&& v) : value_(std::forward<T>(v)) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const Variant& variant() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  // From JSON: null, bool; non-negative integers up to i64 max as signed,
  // larger ones as unsigned, negative ones as signed, other numbers as
  // float; strings that start with a digit and read as RFC 3339 date-times
  // as dates (moved to UTC), other strings as text; arrays and objects
  // element by element (objects in the JSON value's key order).
  static OwnedValue from_json(const nlohmann::json& value);

  // A copy of a value view (of a document or of another tree).
  static OwnedValue from_view(const ReferenceValue& view);

  // The same value seen as a view; it borrows from this tree.
  ReferenceValue as_view() const;

  // To JSON: float NaN and infinities as null; dates as RFC 3339 text with
  // "Z"; facets by their display form; bytes as standard Base64; IP
  // addresses dotted when IPv4-mapped, else IPv6 text; pre-tokenized text as
  // {"text", "tokens"}; objects as key-ordered maps (a later equal key
  // replaces an earlier one). Every representable value converts, so this
  // cannot fail.
  nlohmann::json to_json() const;

  friend bool operator==(const OwnedValue&, const OwnedValue&) = default;

 private:
  Variant value_;
};

// A document's values grouped by field name (names in byte order), each
// field's values in document order.
using NamedFieldDocument = std::map<std::string, std::vector<OwnedValue>>;

// Groups the entries of `doc` by field id (stable, so one field's values keep
// their order) and names each group by the schema. A field id beyond the
// schema is a programming error.
NamedFieldDocument document_to_named_fields(const DefaultDocument& doc, const Schema& schema);

// {name: [values as JSON], ...}.
nlohmann::json named_fields_to_json(const NamedFieldDocument& fields);

// The application's compaction of a rendered document, applied recursively
// with the key of the member being compacted (none at the top): an array
// holding exactly one array becomes that inner array; an array holding
// exactly one other value becomes that value, except under the key
// "superlink_params", which always stays a list; other arrays and objects are
// compacted element by element.
nlohmann::json document_value_to_json(const nlohmann::json& value, std::optional<std::string_view> key);

}  // namespace sorvane
