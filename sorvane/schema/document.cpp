/*
 * Encodes document values into one append-only byte buffer and decodes them again as views. Each
 * encoder notes the buffer's end, appends its bytes and returns a type and offset; containers are
 * written after their children, as lists of such addresses. Reading starts from an address, and
 * the array and object cursors decode one element per step, or walk an owned value tree instead of
 * a buffer. Views borrow from the buffer, so they must not be used after a later append, which may
 * move it.
 */
#include "sorvane/schema/document.h"

#include <bit>
#include <cstring>
#include <limits>

#include "sorvane-common/as_bytes.h"
#include "sorvane-common/fatal.h"
#include "sorvane-common/vint.h"
#include "sorvane/schema/owned_value.h"
#include "sorvane/schema/schema.h"

namespace sorvane {
namespace {

// Node values are little-endian; the targets this builds for are too.
static_assert(std::endian::native == std::endian::little);

// The highest NodeType number; it must grow with the enum, or lists holding the new type would end
// early.
constexpr std::uint8_t kMaxNodeType = 12;

// Values are packed without padding, so an offset may be unaligned for T; copying the bytes avoids
// an unaligned access.
template <class T>
T read_le(std::span<const std::uint8_t> buffer, std::uint32_t offset) {
  SORVANE_ASSERT(offset + sizeof(T) <= buffer.size());
  T v;
  std::memcpy(&v, buffer.data() + offset, sizeof(T));
  return v;
}

// Reads one list address; nothing on bad list data (which ends the walk).
std::optional<ValueAddr> read_list_addr(std::span<const std::uint8_t>& list) {
  if (list.empty()) return std::nullopt;  // "failed to fill whole buffer"
  const std::uint8_t type = list[0];
  // The check comes before the cast below, so a list address carries one of the declared NodeType
  // values.
  if (type > kMaxNodeType) return std::nullopt;  // "Invalid value type id: <type>"
  list = list.subspan(1);
  auto offset = read_u32_vint_checked(list);
  if (!offset.ok()) return std::nullopt;  // "Reach end of buffer while reading VInt"
  return ValueAddr{static_cast<NodeType>(type), *offset};
}

}  // namespace

DefaultDocument::DefaultDocument() {
  nodes_.reserve(1024);
  entries_.reserve(4);
}

// Encoders take this before they append, since it is the address of the value about to be written.
// Addresses have 32 bits, which is why a larger buffer fails the assertion.
std::uint32_t DefaultDocument::offset() const {
  SORVANE_ASSERT(nodes_.size() <= std::numeric_limits<std::uint32_t>::max());
  return static_cast<std::uint32_t>(nodes_.size());
}

void DefaultDocument::put_vint32(std::uint32_t v) {
  std::array<std::uint8_t, kMaxVIntBytes> buf;
  const std::size_t n = encode_vint(v, buf);
  nodes_.insert(nodes_.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
}

// The bytes must lie outside nodes_, because writing the length may already reallocate it. At
// offset 10, a three-byte text takes one length byte and three text bytes, so the next value
// starts at 14.
std::uint32_t DefaultDocument::write_len_prefixed_bytes(std::span<const std::uint8_t> bytes) {
  SORVANE_ASSERT(bytes.size() <= std::numeric_limits<std::uint32_t>::max());
  const std::uint32_t at = offset();
  put_vint32(static_cast<std::uint32_t>(bytes.size()));
  nodes_.insert(nodes_.end(), bytes.begin(), bytes.end());
  return at;
}

ValueAddr DefaultDocument::add_str(std::string_view text) {
  return {NodeType::Str, write_len_prefixed_bytes(as_bytes(text))};
}

// Text, facets and bytes share one layout; the type in the address is what tells read_value which
// view to build.
ValueAddr DefaultDocument::add_facet(std::string_view encoded) {
  return {NodeType::Facet, write_len_prefixed_bytes(as_bytes(encoded))};
}

ValueAddr DefaultDocument::add_bytes(std::string_view bytes) {
  return {NodeType::Bytes, write_len_prefixed_bytes(as_bytes(bytes))};
}

namespace {
// Copies the value's bytes as they lie in memory, which is little-endian because of the assertion
// at the top of the file.
template <class T>
void put_le(std::vector<std::uint8_t>& out, T v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof(T));
}
}  // namespace

ValueAddr DefaultDocument::add_u64(std::uint64_t v) {
  const std::uint32_t at = offset();
  put_le(nodes_, v);
  return {NodeType::U64, at};
}

ValueAddr DefaultDocument::add_i64(std::int64_t v) {
  const std::uint32_t at = offset();
  put_le(nodes_, static_cast<std::uint64_t>(v));
  return {NodeType::I64, at};
}

// The bit pattern is stored, not a converted number, so negative zero and NaN payloads survive the
// trip through read_value.
ValueAddr DefaultDocument::add_f64(double v) {
  const std::uint32_t at = offset();
  put_le(nodes_, std::bit_cast<std::uint64_t>(v));
  return {NodeType::F64, at};
}

ValueAddr DefaultDocument::add_date(DateTime v) {
  const std::uint32_t at = offset();
  put_le(nodes_, static_cast<std::uint64_t>(v.nanos));
  return {NodeType::Date, at};
}

ValueAddr DefaultDocument::add_ip_addr(const Ipv6Addr& v) {
  const std::uint32_t at = offset();
  // The octets go in back to front, and read_value fills its result through rbegin to restore
  // their order.
  nodes_.insert(nodes_.end(), v.rbegin(), v.rend());
  return {NodeType::IpAddr, at};
}

// The length is encoded from a 64-bit size, unlike the 32-bit lengths elsewhere, so read_value has
// its own branch for this type.
ValueAddr DefaultDocument::add_pre_tokenized(const PreTokenizedString& v) {
  JsonWriter w(JsonStyle::Compact);
  v.write_json(w);
  const std::string& json = w.text();
  const std::uint32_t at = offset();
  std::array<std::uint8_t, kMaxVIntBytes> buf;
  const std::size_t n = encode_vint(json.size(), buf);  // 64-bit length
  nodes_.insert(nodes_.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
  nodes_.insert(nodes_.end(), json.begin(), json.end());
  return {NodeType::PreTokStr, at};
}

// The list has to be complete, and its addresses must belong to this document; the bytes are
// copied without being checked.
ValueAddr DefaultDocument::add_array_list(std::span<const std::uint8_t> list) {
  return {NodeType::Array, write_len_prefixed_bytes(list)};
}

ValueAddr DefaultDocument::add_object_list(std::span<const std::uint8_t> list) {
  return {NodeType::Object, write_len_prefixed_bytes(list)};
}

// Recurses depth first, so children lie before their container. In an empty buffer, [1,[2]] puts 1
// at offset 0 and 2 at 8, the inner list at 16 (one length byte, two address bytes) and the outer
// list at 19.
ValueAddr DefaultDocument::add_json(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded: return add_null();
    case Type::boolean: return add_bool(value.get<bool>());
    case Type::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // Parsed JSON holds non-negative integers as unsigned, so without this step 5 and -5 would
      // get different types. 9223372036854775807 still becomes I64, while 9223372036854775808
      // becomes U64.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return add_i64(static_cast<std::int64_t>(u));
      }
      return add_u64(u);
    }
    case Type::number_integer: return add_i64(value.get<std::int64_t>());
    case Type::number_float: return add_f64(value.get<double>());
    case Type::string: {
      const auto& text = value.get_ref<const std::string&>();
      // Dates are tried first, so "2024-01-02T03:04:05Z" is stored as Date, while "2024" fails to
      // parse and stays text.
      if (auto date = json_string_as_date(text)) return add_date(*date);
      return add_str(text);
    }
    case Type::array: {
      // Addresses are collected outside nodes_ because encoding an element appends to that buffer;
      // writing the list directly would mix its bytes with those of the elements.
      ListWriter list;
      for (const auto& element : value) list.push(add_json(element));
      return add_array_list(list.bytes());
    }
    case Type::object: {
      ListWriter list;
      for (const auto& [key, member] : value.items()) {
        // The key goes before its value, the order in which ObjectIter::next_addr reads each pair.
        list.push(add_str(key));
        list.push(add_json(member));
      }
      return add_object_list(list.bytes());
    }
    case Type::binary: {
      const auto& bytes = value.get_binary();
      return {NodeType::Bytes, write_len_prefixed_bytes(bytes)};
    }
  }
  return add_null();
}

// The variant index equals the NodeType number, so each case can fetch its alternative with
// std::get. Offsets of the source mean nothing here, so containers are walked and rebuilt with
// addresses in this document.
ValueAddr DefaultDocument::add_value_view(const ReferenceValue& value) {
  switch (node_type(value)) {
    case NodeType::Null: return add_null();
    case NodeType::Str: return add_str(std::get<std::string_view>(value));
    case NodeType::U64: return add_u64(std::get<std::uint64_t>(value));
    case NodeType::I64: return add_i64(std::get<std::int64_t>(value));
    case NodeType::F64: return add_f64(std::get<double>(value));
    case NodeType::Date: return add_date(std::get<DateTime>(value));
    case NodeType::Facet: return add_facet(std::get<FacetRef>(value).encoded);
    case NodeType::Bytes: return add_bytes(std::get<BytesRef>(value).bytes);
    case NodeType::IpAddr: return add_ip_addr(std::get<Ipv6Addr>(value));
    case NodeType::Bool: return add_bool(std::get<bool>(value));
    case NodeType::PreTokStr: return add_pre_tokenized(std::get<PreTokenizedString>(value));
    case NodeType::Object: {
      // The cursor is copied because next() advances it and the view passed in is const.
      ObjectIter members = std::get<ObjectIter>(value);
      ListWriter list;
      while (auto member = members.next()) {
        list.push(add_str(member->first));
        list.push(add_value_view(member->second));
      }
      return add_object_list(list.bytes());
    }
    case NodeType::Array: {
      ArrayIter elements = std::get<ArrayIter>(value);
      ListWriter list;
      while (auto element = elements.next()) list.push(add_value_view(*element));
      return add_array_list(list.bytes());
    }
  }
  return add_null();
}

// Entries keep the id in 16 bits. Testing before the cast in add_field_value stops 65,536 from
// turning into field 0; 65,535 is the last id accepted.
void DefaultDocument::check_field(Field field) const {
  if (field > std::numeric_limits<std::uint16_t>::max()) fatal("support only up to u16::MAX field ids");
}

// The address is stored as given, so it must come from an encoder of this same document. Adding a
// field again appends another entry, which is how a field holds several values.
void DefaultDocument::add_field_value(Field field, ValueAddr addr) {
  check_field(field);
  entries_.push_back(DocEntry{static_cast<std::uint16_t>(field), static_cast<std::uint8_t>(addr.type), addr.offset});
}

// The address must belong to this document. Strings, facets, bytes and the container cursors
// borrow from nodes_, while numbers, addresses of type IpAddr and pre-tokenized strings are
// returned as values of their own.
ReferenceValue DefaultDocument::read_value(ValueAddr addr) const {
  const std::span<const std::uint8_t> buffer(nodes_);
  auto len_prefixed = [&]() -> std::span<const std::uint8_t> {
    SORVANE_ASSERT(addr.offset <= buffer.size());
    auto cursor = buffer.subspan(addr.offset);
    // Reading the length moves the cursor to the first content byte, so the result excludes the
    // length itself.
    const std::uint32_t len = read_u32_vint(cursor);
    SORVANE_ASSERT(len <= cursor.size());
    return cursor.first(len);
  };
  auto text_of = [](std::span<const std::uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  switch (addr.type) {
    case NodeType::Null: return std::monostate{};
    // Bool has no bytes in the buffer; its offset is the value.
    case NodeType::Bool: return addr.offset != 0;
    case NodeType::U64: return read_le<std::uint64_t>(buffer, addr.offset);
    case NodeType::I64: return static_cast<std::int64_t>(read_le<std::uint64_t>(buffer, addr.offset));
    case NodeType::F64: return std::bit_cast<double>(read_le<std::uint64_t>(buffer, addr.offset));
    case NodeType::Date: return DateTime{static_cast<std::int64_t>(read_le<std::uint64_t>(buffer, addr.offset))};
    case NodeType::IpAddr: {
      SORVANE_ASSERT(addr.offset + 16 <= buffer.size());
      Ipv6Addr ip;
      std::copy(buffer.begin() + addr.offset, buffer.begin() + addr.offset + 16, ip.rbegin());
      return ip;
    }
    case NodeType::Str: return text_of(len_prefixed());
    case NodeType::Facet: return FacetRef{text_of(len_prefixed())};
    case NodeType::Bytes: return BytesRef{text_of(len_prefixed())};
    case NodeType::PreTokStr: {
      SORVANE_ASSERT(addr.offset <= buffer.size());
      auto cursor = buffer.subspan(addr.offset);
      auto len = read_vint(cursor);
      SORVANE_ASSERT(len.ok() && *len <= cursor.size());
      // The JSON is parsed anew on each read, so repeated reads of such a value repeat that cost.
      auto parsed = parse_pre_tokenized_string(text_of(cursor.first(static_cast<std::size_t>(*len))));
      if (!parsed.ok()) fatal("Failed to parse string data as PreTokenizedString.");
      return std::move(*parsed);
    }
    case NodeType::Object: return ObjectIter(*this, len_prefixed());
    case NodeType::Array: return ArrayIter(*this, len_prefixed());
  }
  // Reached when the type is none of the declared values, since each case above returns.
  fatal("Invalid value type id");
}

// The offset is of variable length, so a list cannot be indexed, just walked from its start. The
// value true takes two bytes: type 9, then offset 1.
void ListWriter::push(ValueAddr addr) {
  bytes_.push_back(static_cast<std::uint8_t>(addr.type));
  std::array<std::uint8_t, kMaxVIntBytes> buf;
  const std::size_t n = encode_vint(addr.offset, buf);
  bytes_.insert(bytes_.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
}

// Leaves doc_ null, so next() steps through the vector by index and next_addr() yields nothing.
// The vector must outlive the cursor.
ArrayIter::ArrayIter(const std::vector<OwnedValue>& values) : owned_(&values) {}

ObjectIter::ObjectIter(const std::vector<std::pair<std::string, OwnedValue>>& members) : owned_(&members) {}

std::optional<ValueAddr> ArrayIter::next_addr() {
  if (doc_ == nullptr) return std::nullopt;
  auto addr = read_list_addr(list_);
  // Clearing the list makes the end final: after a malformed address, later calls return nothing
  // instead of resuming in the middle of the data.
  if (!addr) list_ = {};
  return addr;
}

std::optional<ReferenceValue> ArrayIter::next() {
  if (owned_ != nullptr) {
    if (index_ >= owned_->size()) return std::nullopt;
    return (*owned_)[index_++].as_view();
  }
  auto addr = next_addr();
  if (!addr) return std::nullopt;
  return doc_->read_value(*addr);
}

std::optional<std::pair<std::string_view, ValueAddr>> ObjectIter::next_addr() {
  if (doc_ == nullptr) return std::nullopt;
  auto key = read_list_addr(list_);
  // The value is read only after a key was found, and a key without a value ends the walk, so no
  // half member is returned.
  auto value = key ? read_list_addr(list_) : std::nullopt;
  if (!key || !value) {
    list_ = {};
    return std::nullopt;
  }
  // The key text is read from its offset whatever its type code says.
  const auto buffer = doc_->node_buffer();
  // A malformed list ends the walk quietly, but a key offset or length outside the buffer fails an
  // assertion.
  SORVANE_ASSERT(key->offset <= buffer.size());
  auto cursor = buffer.subspan(key->offset);
  const std::uint32_t len = read_u32_vint(cursor);
  SORVANE_ASSERT(len <= cursor.size());
  return std::pair{std::string_view(reinterpret_cast<const char*>(cursor.data()), len), *value};
}

std::optional<std::pair<std::string_view, ReferenceValue>> ObjectIter::next() {
  if (owned_ != nullptr) {
    if (index_ >= owned_->size()) return std::nullopt;
    const auto& [key, value] = (*owned_)[index_++];
    // The key and the view refer to the owned member, which must therefore stay in place while
    // they are used.
    return std::pair<std::string_view, ReferenceValue>{key, value.as_view()};
  }
  auto member = next_addr();
  if (!member) return std::nullopt;
  return std::pair<std::string_view, ReferenceValue>{member->first, doc_->read_value(member->second)};
}

// The first entry of the field decides: a number followed by a text gives nothing, as the search
// does not go on to the text. The result is a copy, so it may outlive the document.
std::optional<std::string> document_first_value(const Schema& schema, const DefaultDocument& doc,
                                                std::string_view field_name) {
  auto field = schema.get_field(field_name);
  if (!field.ok()) return std::nullopt;
  for (const DocEntry& entry : doc.entries()) {
    if (entry.field() != *field) continue;
    const ValueAddr addr = entry.addr();
    if (addr.type != NodeType::Str) return std::nullopt;
    return std::string(std::get<std::string_view>(doc.read_value(addr)));
  }
  return std::nullopt;
}

}  // namespace sorvane
