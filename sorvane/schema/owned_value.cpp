/*
 * Moves values between JSON, owned trees and borrowed views, recursing through arrays and objects.
 * For a document, document_to_named_fields copies each stored value out with from_view and groups
 * the copies by name, and named_fields_to_json renders the groups with to_json.
 * document_value_to_json works on plain JSON alone and shortens single-element arrays.
 */
#include "sorvane/schema/owned_value.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sorvane-common/base64.h"
#include "sorvane/schema/facet.h"
#include "sorvane/schema/schema.h"

namespace sorvane {

OwnedValue OwnedValue::from_json(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded: return OwnedValue();
    case Type::boolean: return OwnedValue(value.get<bool>());
    case Type::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // The bound keeps the signed cast exact: 9223372036854775807 becomes I64, while
      // 9223372036854775808 stays U64. Equal numbers therefore get the same kind whichever way the
      // JSON library stored them.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return OwnedValue(static_cast<std::int64_t>(u));
      }
      return OwnedValue(u);
    }
    case Type::number_integer: return OwnedValue(value.get<std::int64_t>());
    case Type::number_float: return OwnedValue(value.get<double>());
    case Type::string: {
      const auto& text = value.get_ref<const std::string&>();
      // The date reading is tried first and text is the fallback, so a string that is no full
      // date-time, such as "2024-01-02", is kept unchanged.
      if (auto date = json_string_as_date(text)) return OwnedValue(*date);
      return OwnedValue(text);
    }
    case Type::array: {
      Array elements;
      elements.reserve(value.size());
      for (const auto& element : value) elements.push_back(from_json(element));
      return OwnedValue(std::move(elements));
    }
    case Type::object: {
      Object members;
      members.reserve(value.size());
      for (const auto& [key, member] : value.items()) members.emplace_back(key, from_json(member));
      return OwnedValue(std::move(members));
    }
    case Type::binary: {
      const auto& bytes = value.get_binary();
      return OwnedValue(Bytes{std::string(bytes.begin(), bytes.end())});
    }
  }
  return OwnedValue();
}

OwnedValue OwnedValue::from_view(const ReferenceValue& view) {
  switch (node_type(view)) {
    case NodeType::Null: return OwnedValue();
    case NodeType::Str: return OwnedValue(std::string(std::get<std::string_view>(view)));
    case NodeType::U64: return OwnedValue(std::get<std::uint64_t>(view));
    case NodeType::I64: return OwnedValue(std::get<std::int64_t>(view));
    case NodeType::F64: return OwnedValue(std::get<double>(view));
    case NodeType::Date: return OwnedValue(std::get<DateTime>(view));
    case NodeType::Facet: return OwnedValue(Facet{std::string(std::get<FacetRef>(view).encoded)});
    case NodeType::Bytes: return OwnedValue(Bytes{std::string(std::get<BytesRef>(view).bytes)});
    case NodeType::IpAddr: return OwnedValue(std::get<Ipv6Addr>(view));
    case NodeType::Bool: return OwnedValue(std::get<bool>(view));
    case NodeType::PreTokStr: return OwnedValue(std::get<PreTokenizedString>(view));
    case NodeType::Object: {
      // The view is const, so a local copy of the iterator is advanced. Keys and members are
      // copied into the new tree, which then no longer depends on the storage behind the view.
      ObjectIter members = std::get<ObjectIter>(view);
      Object out;
      while (auto member = members.next()) out.emplace_back(std::string(member->first), from_view(member->second));
      return OwnedValue(std::move(out));
    }
    case NodeType::Array: {
      ArrayIter elements = std::get<ArrayIter>(view);
      Array out;
      while (auto element = elements.next()) out.push_back(from_view(*element));
      return OwnedValue(std::move(out));
    }
  }
  return OwnedValue();
}

ReferenceValue OwnedValue::as_view() const {
  // The visitor takes the held value by reference, so the text, facet, bytes, array and object
  // views point into this tree and must not be used after it is changed or destroyed. The last
  // branch copies scalars, addresses and pre-tokenized text into the view.
  return std::visit(
      [](const auto& v) -> ReferenceValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return std::string_view(v);
        } else if constexpr (std::is_same_v<T, Facet>) {
          return FacetRef{v.encoded};
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return BytesRef{v.bytes};
        } else if constexpr (std::is_same_v<T, Array>) {
          return ArrayIter(v);
        } else if constexpr (std::is_same_v<T, Object>) {
          return ObjectIter(v);
        } else {
          return v;
        }
      },
      value_);
}

namespace {

nlohmann::json pre_tokenized_to_json(const PreTokenizedString& p) {
  nlohmann::json tokens = nlohmann::json::array();
  for (const Token& t : p.tokens) {
    // Every inner brace pair starts with a string, which makes the JSON library build an object
    // here and not an array of arrays.
    tokens.push_back({{"offset_from", t.offset_from},
                      {"offset_to", t.offset_to},
                      {"position", t.position},
                      {"text", t.text},
                      {"position_length", t.position_length}});
  }
  return {{"text", p.text}, {"tokens", std::move(tokens)}};
}

}  // namespace

nlohmann::json OwnedValue::to_json() const {
  return std::visit(
      [](const auto& v) -> nlohmann::json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no notation for NaN or infinity, so they are turned into null here
          // explicitly.
          if (!std::isfinite(v)) return nullptr;
          return v;
        } else if constexpr (std::is_same_v<T, DateTime>) {
          return format_rfc3339(v);
        } else if constexpr (std::is_same_v<T, Facet>) {
          return facet_to_display(v.encoded);
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return base64_encode(v.bytes);
        } else if constexpr (std::is_same_v<T, Ipv6Addr>) {
          return format_ip_canonical(v);
        } else if constexpr (std::is_same_v<T, PreTokenizedString>) {
          return pre_tokenized_to_json(v);
        } else if constexpr (std::is_same_v<T, Array>) {
          nlohmann::json out = nlohmann::json::array();
          for (const OwnedValue& element : v) out.push_back(element.to_json());
          return out;
        } else if constexpr (std::is_same_v<T, Object>) {
          nlohmann::json out = nlohmann::json::object();
          for (const auto& [key, member] : v) out[key] = member.to_json();
          return out;
        } else {
          return v;  // text, u64, i64, bool
        }
      },
      value_);
}

NamedFieldDocument document_to_named_fields(const DefaultDocument& doc, const Schema& schema) {
  // Sorting needs a copy, as the document is const. Entries with fields 5, 2, 5 become 2, 5, 5,
  // with the two 5s in their original order, which puts each field's values in one run.
  std::vector<DocEntry> entries(doc.entries().begin(), doc.entries().end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const DocEntry& a, const DocEntry& b) { return a.field() < b.field(); });
  NamedFieldDocument out;
  for (std::size_t i = 0; i < entries.size();) {
    const Field field = entries[i].field();
    std::vector<OwnedValue> values;
    // Shares its index with the outer loop, which has no step of its own. The first test holds for
    // the entry that gave the field, so every pass consumes at least one entry and the outer loop
    // ends.
    for (; i < entries.size() && entries[i].field() == field; ++i) {
      values.push_back(OwnedValue::from_view(doc.read_value(entries[i].addr())));
    }
    // Names are unique within a schema, so two field ids cannot overwrite each other's group. The
    // result is ordered by name, no longer by id.
    out.insert_or_assign(std::string(schema.get_field_name(field)), std::move(values));
  }
  return out;
}

nlohmann::json named_fields_to_json(const NamedFieldDocument& fields) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [name, values] : fields) {
    nlohmann::json array = nlohmann::json::array();
    for (const OwnedValue& v : values) array.push_back(v.to_json());
    out[name] = std::move(array);
  }
  return out;
}

// The key protects only the array directly under it. Recursion into array elements passes no key,
// so [[1],[2]] becomes [1,2]; object members pass their own name.
nlohmann::json document_value_to_json(const nlohmann::json& value, std::optional<std::string_view> key) {
  if (value.is_array()) {
    if (value.size() == 1) {
      const nlohmann::json& only = value.front();
      if (only.is_array()) {
        nlohmann::json inner = nlohmann::json::array();
        // The elements of the inner array are compacted, but the inner array itself is not
        // examined again: [[1]] gives [1], not 1. This branch comes before the key test and so
        // applies under every key.
        for (const auto& element : only) inner.push_back(document_value_to_json(element, std::nullopt));
        return inner;
      }
      // An absent key compares unequal to the name, so a one-element array at the top or inside
      // another array is unwrapped too.
      if (key != "superlink_params") return document_value_to_json(only, std::nullopt);
    }
    nlohmann::json out = nlohmann::json::array();
    for (const auto& element : value) out.push_back(document_value_to_json(element, std::nullopt));
    return out;
  }
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [member_key, member] : value.items()) {
      out[member_key] = document_value_to_json(member, member_key);
    }
    return out;
  }
  return value;
}

}  // namespace sorvane
