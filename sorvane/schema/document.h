#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "sorvane/schema/date_time.h"
#include "sorvane/schema/field.h"
#include "sorvane/schema/ip_addr.h"
#include "sorvane/tokenizer/pre_tokenized_string.h"

namespace sorvane {

class DefaultDocument;
class OwnedValue;
class Schema;

// The kind of a value in a document's node buffer; the number is the type
// code of its address.
enum class NodeType : std::uint8_t {
  Null = 0,        // no bytes; address (0, 0)
  Str = 1,         // VInt32 byte length, UTF-8 bytes
  U64 = 2,         // 8 bytes little-endian
  I64 = 3,         // 8 bytes little-endian two's complement
  F64 = 4,         // 8 IEEE-754 bytes little-endian
  Date = 5,        // i64 nanoseconds since the epoch, 8 bytes little-endian
  Facet = 6,       // VInt32 byte length, encoded facet
  Bytes = 7,       // VInt32 length, the bytes
  IpAddr = 8,      // the 16 octets in reverse order (u128 big-endian read, written little-endian)
  Bool = 9,        // no bytes; the offset is 1 for true, 0 for false
  PreTokStr = 10,  // VInt64 byte length, compact JSON of the PreTokenizedString
  Object = 11,     // VInt32 byte length, then (key address, value address) pairs
  Array = 12,      // VInt32 byte length, then one value address per element
};

// Where a value is: its type code and, for most types, the byte offset of its
// encoding in the node buffer (for Bool the value itself, for Null 0). Inside
// lists an address is one type byte followed by the offset as a VInt32.
struct ValueAddr {
  NodeType type = NodeType::Null;
  std::uint32_t offset = 0;
  friend bool operator==(const ValueAddr&, const ValueAddr&) = default;
};

// A facet value in a view: its encoded path (segments separated by 0x00).
struct FacetRef {
  std::string_view encoded;
  friend bool operator==(const FacetRef&, const FacetRef&) = default;
};
// A bytes value in a view.
struct BytesRef {
  std::string_view bytes;
  friend bool operator==(const BytesRef&, const BytesRef&) = default;
};

class ArrayIter;
class ObjectIter;

// A value as code that consumes values sees it, whether it lies in a
// document's node buffer or in an OwnedValue tree. The variant index is the
// NodeType number. Text, facet and bytes borrow from their owner; arrays and
// objects are cursors over their elements. A view lives no longer than the
// document or value it looks at.
using ReferenceValue = std::variant<std::monostate,      // Null
                                    std::string_view,    // Str
                                    std::uint64_t,       // U64
                                    std::int64_t,        // I64
                                    double,              // F64
                                    DateTime,            // Date
                                    FacetRef,            // Facet
                                    BytesRef,            // Bytes
                                    Ipv6Addr,            // IpAddr
                                    bool,                // Bool
                                    PreTokenizedString,  // PreTokStr
                                    ObjectIter,          // Object
                                    ArrayIter>;          // Array

// Cursor over the elements of an array. Bad list data (a type byte above 12,
// a truncated VInt) ends the walk; the error is dropped.
class ArrayIter {
 public:
  ArrayIter(const DefaultDocument& doc, std::span<const std::uint8_t> list) : doc_(&doc), list_(list) {}
  explicit ArrayIter(const std::vector<OwnedValue>& values);

  std::optional<ReferenceValue> next();
  // The next element's address (document arrays only).
  std::optional<ValueAddr> next_addr();

 private:
  const DefaultDocument* doc_ = nullptr;
  std::span<const std::uint8_t> list_;
  const std::vector<OwnedValue>* owned_ = nullptr;
  std::size_t index_ = 0;
};

// Cursor over the (key, value) members of an object, in stored order.
class ObjectIter {
 public:
  ObjectIter(const DefaultDocument& doc, std::span<const std::uint8_t> list) : doc_(&doc), list_(list) {}
  explicit ObjectIter(const std::vector<std::pair<std::string, OwnedValue>>& members);

  std::optional<std::pair<std::string_view, ReferenceValue>> next();
  // The next member's key text and value address (document objects only).
  // The key is read from its address whatever its type code says.
  std::optional<std::pair<std::string_view, ValueAddr>> next_addr();

 private:
  const DefaultDocument* doc_ = nullptr;
  std::span<const std::uint8_t> list_;
  const std::vector<std::pair<std::string, OwnedValue>>* owned_ = nullptr;
  std::size_t index_ = 0;
};

inline NodeType node_type(const ReferenceValue& v) { return static_cast<NodeType>(v.index()); }

// One top-level field value: packed into 7 bytes (u16 field id, u8 type code,
// u32 offset).
struct [[gnu::packed]] DocEntry {
  std::uint16_t field_id;
  std::uint8_t type;
  std::uint32_t offset;

  Field field() const { return field_id; }
  ValueAddr addr() const { return ValueAddr{static_cast<NodeType>(type), offset}; }
};
static_assert(sizeof(DocEntry) == 7);

// The engine's in-memory document: every value in one growable node buffer
// (created with room for 1024 bytes) and one entry per top-level field value
// (room for 4), in the order added. Arrays and objects are lists of value
// addresses in the same buffer, written after the values they point at, so a
// document of any shape costs two allocations in the common case. Nothing is
// removed or rewritten in place.
//
// Limits: field ids below 65,536 (a larger one stops the process with
// "support only up to u16::MAX field ids"); the buffer and every single value
// stay below 4 GiB.
class DefaultDocument {
 public:
  DefaultDocument();
  static DefaultDocument with_capacity(std::size_t) { return DefaultDocument(); }

  // Encoders: append one value at the end of the node buffer and return its
  // address. They add no entry.
  ValueAddr add_null() { return {NodeType::Null, 0}; }
  ValueAddr add_str(std::string_view text);
  ValueAddr add_u64(std::uint64_t v);
  ValueAddr add_i64(std::int64_t v);
  ValueAddr add_f64(double v);
  ValueAddr add_date(DateTime v);
  ValueAddr add_facet(std::string_view encoded);
  ValueAddr add_bytes(std::string_view bytes);
  ValueAddr add_ip_addr(const Ipv6Addr& v);
  ValueAddr add_bool(bool v) { return {NodeType::Bool, v ? 1u : 0u}; }
  ValueAddr add_pre_tokenized(const PreTokenizedString& v);
  // A finished list of encoded addresses (see ListWriter) as an array or an
  // object.
  ValueAddr add_array_list(std::span<const std::uint8_t> list);
  ValueAddr add_object_list(std::span<const std::uint8_t> list);
  // A JSON value of any shape: numbers that fit i64 as signed, larger
  // non-negative ones as unsigned, other numbers as float; strings that start
  // with a digit and read as RFC 3339 date-times as dates; arrays and objects
  // as lists (object members in the JSON value's key order).
  ValueAddr add_json(const nlohmann::json& value);
  // Copies a value of another document (or of an OwnedValue tree) into this
  // one, recursively for arrays and objects. The view must not look at this
  // same document (appending may move the bytes it borrows).
  ValueAddr add_value_view(const ReferenceValue& value);
  // Writes the VInt32 length and the bytes; returns the offset of the VInt.
  std::uint32_t write_len_prefixed_bytes(std::span<const std::uint8_t> bytes);

  // Appends the entry (field, address).
  void add_field_value(Field field, ValueAddr addr);

  // The common adds: encode one value and append its entry.
  void add_text(Field field, std::string_view text) { add_field_value(field, add_str(text)); }
  void add_i64(Field field, std::int64_t v) { add_field_value(field, add_i64(v)); }
  void add_u64(Field field, std::uint64_t v) { add_field_value(field, add_u64(v)); }
  void add_json_value(Field field, const nlohmann::json& value) { add_field_value(field, add_json(value)); }

  std::span<const DocEntry> entries() const { return entries_; }
  std::span<const std::uint8_t> node_buffer() const { return nodes_; }

  // Decodes the value at an address of this document.
  ReferenceValue read_value(ValueAddr addr) const;

 private:
  void check_field(Field field) const;
  std::uint32_t offset() const;
  void put_vint32(std::uint32_t v);

  std::vector<std::uint8_t> nodes_;
  std::vector<DocEntry> entries_;
};

// Builds the list bytes of an array (addresses) or object (key address,
// value address pairs): one type byte and a VInt32 offset per address.
class ListWriter {
 public:
  void push(ValueAddr addr);
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The adds the application calls.
inline void document_add_text(DefaultDocument& doc, Field field, std::string_view text) { doc.add_text(field, text); }
// Adds a signed 64-bit value (code 3): the integer kind the item schema's
// numeric fields hold, whatever the name says.
inline void document_add_u64(DefaultDocument& doc, Field field, std::int64_t value) { doc.add_i64(field, value); }
inline void document_add_value(DefaultDocument& doc, Field field, const nlohmann::json& value) {
  doc.add_json_value(field, value);
}
inline ValueAddr json_value_to_document_value(DefaultDocument& doc, const nlohmann::json& value) {
  return doc.add_json(value);
}

// The first value of the named field, in entry order, when it is a text;
// nothing for a name the schema lacks, no value, or another type.
std::optional<std::string> document_first_value(const Schema& schema, const DefaultDocument& doc,
                                                std::string_view field_name);

}  // namespace sorvane
