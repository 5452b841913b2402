/*
 * Renders a failed document read as text in two forms: a sentence for people and a structured form
 * for debugging. Both visit the variant with one lambda per alternative, so a new alternative does
 * not compile until each form handles it. Value types are named through one shared table, which
 * keeps the two forms consistent.
 */
#include "sorvane/core/deserialize_error.h"

#include "sorvane-common/debug_text.h"
#include "sorvane-common/overload.h"

namespace sorvane {

// The views point at string literals, so they stay valid for the whole run. With no default case,
// compilers can warn when a new enumerator has no name here.
std::string_view stored_value_type_name(StoredValueType type) {
  switch (type) {
    case StoredValueType::Null: return "Null";
    case StoredValueType::String: return "String";
    case StoredValueType::U64: return "U64";
    case StoredValueType::I64: return "I64";
    case StoredValueType::F64: return "F64";
    case StoredValueType::Date: return "Date";
    case StoredValueType::Facet: return "Facet";
    case StoredValueType::Bytes: return "Bytes";
    case StoredValueType::IpAddr: return "IpAddr";
    case StoredValueType::Bool: return "Bool";
    case StoredValueType::PreTokStr: return "PreTokStr";
    case StoredValueType::Array: return "Array";
    case StoredValueType::Object: return "Object";
    case StoredValueType::JSONObject: return "JSONObject";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "Null";
}

// Expected U64 with found Date gives "Type Mismatch: Expected U64 but found Date". A Custom
// message is returned as it is, without prefix or quotes. Every lambda must return std::string,
// because std::visit needs one common result type.
std::string DeserializeError::display() const {
  return std::visit(Overload{
                        [](const UnsupportedType& v) {
                          return "Unsupported Type: " + std::string(stored_value_type_name(v.type)) +
                                 " cannot be deserialized from the given visitor";
                        },
                        [](const TypeMismatch& v) {
                          return "Type Mismatch: Expected " + std::string(stored_value_type_name(v.expected)) +
                                 " but found " + std::string(stored_value_type_name(v.found));
                        },
                        [](const CorruptedValue& v) { return "The value could not be read: " + v.io_error.display(); },
                        [](const Custom& v) { return v.message; },
                        [](const UnsupportedVersion& v) {
                          return "Version " + std::to_string(v.found) +
                                 ", Max version supported: " + std::to_string(v.max_supported);
                        },
                    },
                    variant);
}

// Nested errors use their own debug form here, and a Custom message is quoted.
std::string DeserializeError::debug() const {
  return std::visit(Overload{
                        [](const UnsupportedType& v) {
                          return "UnsupportedType(" + std::string(stored_value_type_name(v.type)) + ")";
                        },
                        [](const TypeMismatch& v) {
                          // The member `found` is printed under the label `actual`, so the text
                          // differs from the field name.
                          return "TypeMismatch { expected: " + std::string(stored_value_type_name(v.expected)) +
                                 ", actual: " + std::string(stored_value_type_name(v.found)) + " }";
                        },
                        [](const CorruptedValue& v) { return "CorruptedValue(" + v.io_error.debug() + ")"; },
                        [](const Custom& v) { return "Custom(" + debug_quoted(v.message) + ")"; },
                        [](const UnsupportedVersion& v) {
                          return "UnsupportedVersion(" + std::to_string(v.found) + ", " +
                                 std::to_string(v.max_supported) + ")";
                        },
                    },
                    variant);
}

}  // namespace sorvane
