#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace sorvane {

// The options records of the field types. Members are in declaration order,
// which is also the order of the positional JSON form and of written JSON.
// Flags: `indexed` puts terms into the term dictionary and postings,
// `fieldnorms` records each document's field length, `fast` gives the field a
// fast-field column, `stored` keeps the value in the document store.

// What an indexed text or JSON field records in its postings; ordered so the
// smaller option records less.
enum class RecordOption : std::uint8_t {
  Basic = 0,                  // "basic": doc ids
  WithFreqs = 1,              // "freq": and term frequencies
  WithFreqsAndPositions = 2,  // "position": and positions
};

enum class DatePrecision : std::uint8_t {
  Seconds = 0,       // "seconds"
  Milliseconds = 1,  // "milliseconds"
  Microseconds = 2,  // "microseconds"
  Nanoseconds = 3,   // "nanoseconds"
};

// How a text or JSON field is indexed.
struct TextFieldIndexing {
  RecordOption record = RecordOption::Basic;
  bool fieldnorms = true;
  std::string tokenizer = "default";  // the analyzer's name

  friend bool operator==(const TextFieldIndexing&, const TextFieldIndexing&) = default;
};

// The fast option of text and JSON fields: a flag, or fast through a named
// analyzer applied to the fast-field values.
struct FastFieldTextOptions {
  struct EnabledWithTokenizer {
    std::string with_tokenizer;
    friend bool operator==(const EnabledWithTokenizer&, const EnabledWithTokenizer&) = default;
  };
  std::variant<bool, EnabledWithTokenizer> value = false;

  static FastFieldTextOptions is_enabled(bool on) { return {on}; }
  static FastFieldTextOptions with_tokenizer(std::string name) { return {EnabledWithTokenizer{std::move(name)}}; }
  bool is_fast() const {
    const bool* flag = std::get_if<bool>(&value);
    return flag == nullptr || *flag;
  }
  // The analyzer of the fast-field values, when one is named.
  const std::string* tokenizer_name() const {
    const auto* named = std::get_if<EnabledWithTokenizer>(&value);
    return named ? &named->with_tokenizer : nullptr;
  }
  friend bool operator==(const FastFieldTextOptions&, const FastFieldTextOptions&) = default;
};

// Type "text". Not indexed when `indexing` is empty.
struct TextOptions {
  std::optional<TextFieldIndexing> indexing;
  bool stored = false;
  FastFieldTextOptions fast;
  bool coerce = false;

  friend bool operator==(const TextOptions&, const TextOptions&) = default;
};

// Types "u64", "i64", "f64", "bool".
struct NumericOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;
  bool coerce = false;

  friend bool operator==(const NumericOptions&, const NumericOptions&) = default;
};

// Type "date". `precision` cuts the fast-field column only; date terms always
// hold whole seconds.
struct DateOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;
  DatePrecision precision = DatePrecision::Seconds;

  friend bool operator==(const DateOptions&, const DateOptions&) = default;
};

// Type "facet": always indexed and fast.
struct FacetOptions {
  bool stored = false;

  friend bool operator==(const FacetOptions&, const FacetOptions&) = default;
};

// Type "bytes".
struct BytesOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;

  friend bool operator==(const BytesOptions&, const BytesOptions&) = default;
};

// Type "json_object". With `expand_dots_enabled`, dots inside keys act as
// path separators.
struct JsonObjectOptions {
  bool stored = false;
  std::optional<TextFieldIndexing> indexing;
  FastFieldTextOptions fast;
  bool expand_dots_enabled = false;

  friend bool operator==(const JsonObjectOptions&, const JsonObjectOptions&) = default;
};

// Type "ip_addr".
struct IpAddrOptions {
  bool fast = false;
  bool stored = false;
  bool indexed = false;
  bool fieldnorms = false;

  friend bool operator==(const IpAddrOptions&, const IpAddrOptions&) = default;
};

}  // namespace sorvane
