/*
 * Turns values and documents into a tagged byte form and back. A value is a code byte, with a
 * second one for the extended type, then a payload whose layout the code decides; a document is a
 * count followed by pairs of field id and value. Writing walks ReferenceValue trees and appends to
 * the caller's vector, counting in a first pass because counts precede their items. Reading moves
 * one shared cursor forward: read_stored_value_type takes the code, then read_stored_value the
 * payload, so they must be called in that order. Bad input comes back as an error value.
 */
#include "sorvane/schema/stored_document.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "sorvane-common/debug_text.h"
#include "sorvane-common/json_text_reader.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-common/vint.h"
#include "sorvane/schema/schema.h"

namespace sorvane {

namespace {

// Code bytes of the stored form.
enum Code : uint8_t {
  // These numbers are the stored format itself, so renumbering one would make existing stores read
  // as other types. A new type needs a fresh number and a case in read_stored_value_type.
  kText = 0,
  kU64 = 1,
  kI64 = 2,
  kFacet = 3,
  kBytes = 4,
  kDate = 5,
  kF64 = 6,
  kExtended = 7,
  // Read but not written here: serialize_stored_value stores objects as kObject, while this code
  // marks an object held as JSON text.
  kJsonObject = 8,
  kBool = 9,
  kIpAddr = 10,
  kNull = 11,
  kArray = 12,
  kObject = 13,
};
constexpr uint8_t kExtPreTokStr = 0;

// Reports that the second pass over a container or document met a different number of items than
// the first. The count is already in the output by then, so the bytes do not form a readable
// value.
IoError count_mismatch(uint64_t expected, uint64_t got) {
  return IoError(IoErrorKind::Other, "Unexpected number of entries written to serializer, expected " +
                                         std::to_string(expected) + " entries, got " + std::to_string(got) +
                                         " entries");
}

void write_len_prefixed(std::string_view bytes, std::vector<uint8_t>& out) {
  write_vint(bytes.size(), out);
  // As bytes, so that the copy is one block move rather than a loop
  // converting each char.
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  out.insert(out.end(), data, data + bytes.size());
}

Err<DeserializeError> corrupted(IoError e) {
  return err(DeserializeError{DeserializeError::CorruptedValue{std::move(e)}});
}
Err<DeserializeError> corrupted_data(std::string message) {
  return corrupted(IoError::invalid_data(std::move(message)));
}

// A VInt length followed by that many bytes.
DeResult<std::string_view> read_len_prefixed(std::span<const uint8_t>& cursor) {
  auto len = read_vint(cursor);
  if (!len) return corrupted(len.error());
  // The length comes from the input, so it is checked before a view is made. With 3 bytes left and
  // a length of 10, the cursor moves to the end and the read fails with end of file.
  if (*len > cursor.size()) {
    cursor = cursor.subspan(cursor.size());
    return corrupted(IoError::unexpected_eof());
  }
  // The view points into the input, so it must not outlive those bytes; callers here copy it into
  // a std::string.
  const std::string_view bytes(reinterpret_cast<const char*>(cursor.data()), *len);
  cursor = cursor.subspan(*len);
  return bytes;
}

DeResult<uint64_t> read_fixed_u64(std::span<const uint8_t>& cursor) {
  auto v = read_u64(cursor);
  if (!v) return corrupted(v.error());
  return *v;
}

// The end of the JSON object at the front of `text` (one past its closing
// brace), or nothing when the text does not hold a whole object there.
std::optional<size_t> json_object_end(std::string_view text) {
  // The JSON text carries no length, so its end has to be found by scanning. For {"a":"}"}xyz the
  // brace inside the string is ignored and the result is 9, the offset of x.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i == text.size() || text[i] != '{') return std::nullopt;
  size_t depth = 0;
  bool in_string = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // The scan starts at an opening brace, so depth is at least 1 here and cannot wrap below
      // zero. Braces and brackets share the counter; whether they pair up is left to the parser.
      if (--depth == 0) return i + 1;
    }
  }
  return std::nullopt;
}

DeResult<OwnedValue> read_json_object(std::span<const uint8_t>& cursor) {
  const std::string_view rest(reinterpret_cast<const char*>(cursor.data()), cursor.size());
  const auto end = json_object_end(rest);
  // Without a whole object the parser gets the entire remainder and supplies the error message.
  const std::string_view text = end ? rest.substr(0, *end) : rest;
  JsonTextReader reader(text);
  auto value = reader.read_value();
  if (!value) return err(DeserializeError{DeserializeError::Custom{value.error()}});
  if (auto done = reader.finish(); !done) return err(DeserializeError{DeserializeError::Custom{done.error()}});
  if (!value->is_object()) {
    return err(DeserializeError{DeserializeError::Custom{"invalid type: expected a JSON object"}});
  }
  // Moves past the parsed text, leading whitespace included, so the next value starts right behind
  // it. On the error paths above the cursor stays where it was.
  cursor = cursor.subspan(text.size());
  // The DOM value holds its members by key (byte order), a later equal key
  // replacing the earlier one.
  OwnedValue::Object members;
  for (auto it = value->begin(); it != value->end(); ++it) members.emplace_back(it.key(), OwnedValue::from_json(*it));
  return OwnedValue(std::move(members));
}

DeResult<OwnedValue> read_value_at(std::span<const uint8_t>& cursor, StoredValueType type, uint32_t version, int depth);

// Keys and values are counted separately, so an item_count of 6 means 3 members. They keep their
// stored order, and a key that occurs twice is kept twice.
DeResult<OwnedValue::Object> read_object_at(std::span<const uint8_t>& cursor, uint64_t item_count, uint32_t version,
                                            int depth) {
  if (item_count % 2 != 0) return corrupted_data("object with an odd number of items");
  OwnedValue::Object out;
  // Every key and value takes at least one byte.
  out.reserve(std::min<uint64_t>(item_count / 2, cursor.size() / 2));
  for (uint64_t i = 0; i < item_count / 2; ++i) {
    SORVANE_ASSIGN_OR_RETURN(auto key_type, read_stored_value_type(cursor, version));
    if (key_type != StoredValueType::String) {
      return err(DeserializeError{DeserializeError::TypeMismatch{StoredValueType::String, key_type}});
    }
    SORVANE_ASSIGN_OR_RETURN(auto key, read_stored_text(cursor));
    SORVANE_ASSIGN_OR_RETURN(auto value_type, read_stored_value_type(cursor, version));
    SORVANE_ASSIGN_OR_RETURN(auto value, read_value_at(cursor, value_type, version, depth + 1));
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

// Reads the payload for a type code already consumed. depth is the number of containers around
// this value; arrays and objects test it, so a scalar is still accepted at the deepest level.
DeResult<OwnedValue> read_value_at(std::span<const uint8_t>& cursor, StoredValueType type, uint32_t version,
                                   int depth) {
  switch (type) {
    case StoredValueType::Null: return OwnedValue();
    case StoredValueType::String: {
      SORVANE_ASSIGN_OR_RETURN(auto text, read_stored_text(cursor));
      return OwnedValue(std::move(text));
    }
    case StoredValueType::Facet: {
      SORVANE_ASSIGN_OR_RETURN(auto text, read_stored_text(cursor));
      return OwnedValue(OwnedValue::Facet{std::move(text)});
    }
    case StoredValueType::U64: {
      SORVANE_ASSIGN_OR_RETURN(auto v, read_fixed_u64(cursor));
      return OwnedValue(v);
    }
    case StoredValueType::I64: {
      SORVANE_ASSIGN_OR_RETURN(auto v, read_fixed_u64(cursor));
      return OwnedValue(static_cast<int64_t>(v));
    }
    case StoredValueType::F64: {
      SORVANE_ASSIGN_OR_RETURN(auto v, read_fixed_u64(cursor));
      return OwnedValue(f64_from_stored(v));
    }
    case StoredValueType::Date: {
      SORVANE_ASSIGN_OR_RETURN(auto v, read_fixed_u64(cursor));
      // Other versions are taken as nanoseconds. For version 1 a stored 5 becomes 5000, and a
      // product outside the int64 range is reported as corrupted instead of wrapping.
      int64_t nanos = static_cast<int64_t>(v);
      // Stores of version 1 hold microseconds.
      if (version == 1 && __builtin_mul_overflow(nanos, int64_t{1000}, &nanos)) {
        return corrupted_data("date out of range");
      }
      return OwnedValue(DateTime::from_timestamp_nanos(nanos));
    }
    case StoredValueType::Bytes: {
      SORVANE_ASSIGN_OR_RETURN(auto bytes, read_len_prefixed(cursor));
      return OwnedValue(OwnedValue::Bytes{std::string(bytes)});
    }
    case StoredValueType::IpAddr: {
      // The width is fixed, so no length is stored; the size test must come before the 16-byte
      // copy.
      if (cursor.size() < 16) return corrupted(IoError::unexpected_eof());
      Ipv6Addr addr;
      std::memcpy(addr.data(), cursor.data(), 16);
      cursor = cursor.subspan(16);
      return OwnedValue(addr);
    }
    case StoredValueType::Bool: {
      auto b = read_u8(cursor);
      if (!b) return corrupted(b.error());
      if (*b > 1) return corrupted_data("invalid bool value on deserialization, data corrupted");
      return OwnedValue(*b == 1);
    }
    case StoredValueType::PreTokStr: {
      SORVANE_ASSIGN_OR_RETURN(auto text, read_stored_text(cursor));
      auto parsed = parse_pre_tokenized_string(text);
      if (!parsed) return corrupted(IoError(IoErrorKind::Other, "Failed to parse string data as PreTokenizedString."));
      return OwnedValue(std::move(*parsed));
    }
    case StoredValueType::Array: {
      // Bounds the recursion: a container may sit at depths 0 to kMaxStoredNesting - 1, and deeper
      // input fails instead of using up the stack.
      if (depth >= kMaxStoredNesting) return corrupted_data("values nested too deeply");
      auto n = read_vint(cursor);
      if (!n) return corrupted(n.error());
      OwnedValue::Array out;
      // An element takes at least its code byte, so the bytes left cap the reservation. A false
      // count of a billion then fails at the first missing element rather than by a huge
      // allocation.
      out.reserve(std::min<uint64_t>(*n, cursor.size()));
      for (uint64_t i = 0; i < *n; ++i) {
        SORVANE_ASSIGN_OR_RETURN(auto element_type, read_stored_value_type(cursor, version));
        SORVANE_ASSIGN_OR_RETURN(auto element, read_value_at(cursor, element_type, version, depth + 1));
        out.push_back(std::move(element));
      }
      return OwnedValue(std::move(out));
    }
    case StoredValueType::Object: {
      if (depth >= kMaxStoredNesting) return corrupted_data("values nested too deeply");
      auto c = read_vint(cursor);
      if (!c) return corrupted(c.error());
      // Passes depth unchanged, since read_object_at adds the 1 for the members' values.
      SORVANE_ASSIGN_OR_RETURN(auto members, read_object_at(cursor, *c, version, depth));
      return OwnedValue(std::move(members));
    }
    case StoredValueType::JSONObject: return read_json_object(cursor);
  }
  return corrupted_data("unknown value type");
}

}  // namespace

// Maps doubles to integers that sort the same way. A positive value gets its top bit set and a
// negative one has its bits flipped: 1.0 goes from 0x3FF0000000000000 to 0xBFF0000000000000, and
// -1.0 from 0xBFF0000000000000 to 0x400FFFFFFFFFFFFF, which is smaller.
uint64_t f64_to_stored(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  constexpr uint64_t kSign = uint64_t{1} << 63;
  return (bits & kSign) == 0 ? bits | kSign : ~bits;
}

// Inverse of f64_to_stored. A set top bit marks a value that was positive and is cleared;
// otherwise the bits are flipped back.
double f64_from_stored(uint64_t stored) {
  constexpr uint64_t kSign = uint64_t{1} << 63;
  return std::bit_cast<double>((stored & kSign) != 0 ? stored & ~kSign : ~stored);
}

// Appends code and payload, calling itself for elements and members. A failure leaves what was
// already appended in out, so a caller that keeps the buffer has to cut it back.
IoResult<void> serialize_stored_value(const ReferenceValue& value, std::vector<uint8_t>& out) {
  switch (node_type(value)) {
    case NodeType::Null: out.push_back(kNull); return ok();
    case NodeType::Str:
      out.push_back(kText);
      write_len_prefixed(std::get<std::string_view>(value), out);
      return ok();
    case NodeType::U64:
      out.push_back(kU64);
      write_u64(std::get<uint64_t>(value), out);
      return ok();
    case NodeType::I64:
      out.push_back(kI64);
      write_u64(static_cast<uint64_t>(std::get<int64_t>(value)), out);
      return ok();
    case NodeType::F64:
      out.push_back(kF64);
      write_u64(f64_to_stored(std::get<double>(value)), out);
      return ok();
    case NodeType::Date:
      out.push_back(kDate);
      // Nanoseconds are written, so this output must not be read as store version 1, where
      // read_value_at would multiply by 1000.
      write_u64(static_cast<uint64_t>(std::get<DateTime>(value).into_timestamp_nanos()), out);
      return ok();
    case NodeType::Facet:
      out.push_back(kFacet);
      write_len_prefixed(std::get<FacetRef>(value).encoded, out);
      return ok();
    case NodeType::Bytes:
      out.push_back(kBytes);
      write_len_prefixed(std::get<BytesRef>(value).bytes, out);
      return ok();
    case NodeType::IpAddr: {
      out.push_back(kIpAddr);
      const Ipv6Addr& addr = std::get<Ipv6Addr>(value);
      out.insert(out.end(), addr.begin(), addr.end());
      return ok();
    }
    case NodeType::Bool:
      out.push_back(kBool);
      out.push_back(std::get<bool>(value) ? 1 : 0);
      return ok();
    case NodeType::PreTokStr:
      out.push_back(kExtended);
      std::get<PreTokenizedString>(value).to_json_bytes(out);  // extended code 0, length, JSON
      return ok();
    case NodeType::Array: {
      // Count first (a copy of the cursor, by address where the array lies in
      // a document), then decode and write one element at a time.
      const ArrayIter& elements = std::get<ArrayIter>(value);
      uint64_t count = 0;
      ArrayIter counter = elements;
      // If next_addr yields nothing at once, the array is empty or not laid out by address, so the
      // count starts over on a fresh copy with next().
      if (counter.next_addr()) {
        for (count = 1; counter.next_addr(); ++count) {
        }
      } else {
        counter = elements;
        while (counter.next()) ++count;
      }
      out.push_back(kArray);
      write_vint(count, out);
      ArrayIter it = elements;
      uint64_t written = 0;
      while (auto element = it.next()) {
        if (auto r = serialize_stored_value(*element, out); !r) return r;
        ++written;
      }
      if (written != count) return err(count_mismatch(count, written));
      return ok();
    }
    case NodeType::Object: {
      const ObjectIter& members = std::get<ObjectIter>(value);
      uint64_t entries = 0;
      ObjectIter counter = members;
      if (counter.next_addr()) {
        for (entries = 1; counter.next_addr(); ++entries) {
        }
      } else {
        counter = members;
        while (counter.next()) ++entries;
      }
      out.push_back(kObject);
      // Counts keys and values separately, the form read_object_at expects: 3 members are written
      // as 6.
      write_vint(2 * entries, out);
      ObjectIter it = members;
      uint64_t written = 0;
      while (auto member = it.next()) {
        out.push_back(kText);
        write_len_prefixed(member->first, out);
        if (auto r = serialize_stored_value(member->second, out); !r) return r;
        written += 2;
      }
      if (written != 2 * entries) return err(count_mismatch(2 * entries, written));
      return ok();
    }
  }
  return ok();
}

// Writes the values of stored fields in document order, each as field id and value; a field with
// several values appears several times. Field ids are looked up in the schema, so document and
// schema must belong together.
IoResult<void> serialize_stored_document(const DefaultDocument& doc, const Schema& schema, std::vector<uint8_t>& out) {
  uint64_t count = 0;
  for (const DocEntry& entry : doc.entries()) {
    if (schema.get_field_entry(entry.field()).is_stored()) ++count;
  }
  write_vint(count, out);
  uint64_t written = 0;
  for (const DocEntry& entry : doc.entries()) {
    // Must be the same test as in the counting loop, or the count written first would be wrong.
    if (!schema.get_field_entry(entry.field()).is_stored()) continue;
    write_u32(entry.field(), out);
    const ReferenceValue value = doc.read_value(entry.addr());
    // Such a value reads back as a plain string. Nested inside an array or object it goes through
    // serialize_stored_value and keeps its JSON form.
    if (const auto* pre = std::get_if<PreTokenizedString>(&value)) {
      // At the top level only the text is kept.
      out.push_back(kText);
      write_len_prefixed(pre->text, out);
    } else if (auto r = serialize_stored_value(value, out); !r) {
      return r;
    }
    ++written;
  }
  if (written != count) return err(count_mismatch(count, written));
  return ok();
}

// The version is not used, since codes are decoded the same way for each one. An extended type
// consumes two bytes.
DeResult<StoredValueType> read_stored_value_type(std::span<const uint8_t>& cursor, uint32_t) {
  auto code = read_u8(cursor);
  if (!code) return corrupted(code.error());
  switch (*code) {
    case kText: return StoredValueType::String;
    case kU64: return StoredValueType::U64;
    case kI64: return StoredValueType::I64;
    case kFacet: return StoredValueType::Facet;
    case kBytes: return StoredValueType::Bytes;
    case kDate: return StoredValueType::Date;
    case kF64: return StoredValueType::F64;
    case kExtended: {
      auto ext = read_u8(cursor);
      if (!ext) return corrupted(ext.error());
      if (*ext == kExtPreTokStr) return StoredValueType::PreTokStr;
      return corrupted_data("No extended field type is associated with code " + std::to_string(*ext));
    }
    case kJsonObject: return StoredValueType::JSONObject;
    case kBool: return StoredValueType::Bool;
    case kIpAddr: return StoredValueType::IpAddr;
    case kNull: return StoredValueType::Null;
    case kArray: return StoredValueType::Array;
    case kObject: return StoredValueType::Object;
    default: return corrupted_data("No field type is associated with code " + std::to_string(*code));
  }
}

// Starts at nesting depth 0. The type must come from read_stored_value_type on the same cursor,
// which has then moved past the code.
DeResult<OwnedValue> read_stored_value(std::span<const uint8_t>& cursor, StoredValueType type, uint32_t store_version) {
  return read_value_at(cursor, type, store_version, 0);
}

// Validation comes before the copy, so a string handed out here holds valid UTF-8. Facets, object
// keys and pre-tokenized JSON pass through it too.
DeResult<std::string> read_stored_text(std::span<const uint8_t>& cursor) {
  SORVANE_ASSIGN_OR_RETURN(auto bytes, read_len_prefixed(cursor));
  if (!is_valid_utf8(bytes)) return corrupted_data("stream did not contain valid UTF-8");
  return std::string(bytes);
}

DeResult<OwnedValue::Object> read_stored_object(std::span<const uint8_t>& cursor, uint64_t item_count,
                                                uint32_t store_version) {
  return read_object_at(cursor, item_count, store_version, 0);
}

DeResult<std::vector<std::pair<uint32_t, OwnedValue>>> read_stored_document(std::span<const uint8_t> bytes,
                                                                            uint32_t store_version) {
  // Works on a copy of the span, so the caller's view is not moved. One bad value fails the whole
  // read, and values decoded before it are dropped.
  std::span<const uint8_t> cursor = bytes;
  auto count = read_vint(cursor);
  if (!count) return corrupted(count.error());
  std::vector<std::pair<uint32_t, OwnedValue>> out;
  // Every value takes at least 5 bytes (field id and code).
  out.reserve(std::min<uint64_t>(*count, cursor.size() / 5));
  for (uint64_t i = 0; i < *count; ++i) {
    auto field = read_u32(cursor);
    if (!field) return corrupted(field.error());
    SORVANE_ASSIGN_OR_RETURN(auto type, read_stored_value_type(cursor, store_version));
    SORVANE_ASSIGN_OR_RETURN(auto value, read_stored_value(cursor, type, store_version));
    out.emplace_back(*field, std::move(value));
  }
  return out;
}

EngineResult<DefaultDocument> deserialize_stored_document(std::span<const uint8_t> bytes, uint32_t store_version) {
  auto values = read_stored_document(bytes, store_version);
  if (!values) return err(EngineError::deserialize_error(values.error()));
  DefaultDocument doc;
  for (const auto& [field, value] : *values) {
    // The stored id has 32 bits but a document takes ids up to 65535, so 65536 is refused before
    // add_field_value sees it.
    if (field > 0xFFFF) {
      return err(EngineError::deserialize_error(
          DeserializeError{DeserializeError::Custom{"support only up to u16::MAX field ids"}}));
    }
    // The view borrows from values, which outlives the loop. The value is added first, and what
    // that returns is then tied to the field.
    doc.add_field_value(field, doc.add_value_view(value.as_view()));
  }
  return doc;
}

}  // namespace sorvane
