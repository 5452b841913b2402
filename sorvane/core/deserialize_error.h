#pragma once
// The error of reading a stored document back, and the value types it names.
//
// StoredValueType lists the types of stored values in this order (the order
// is not the code byte of the stored format): Null, String, U64, I64, F64,
// Date, Facet, Bytes, IpAddr, Bool, PreTokStr, Array, Object, JSONObject.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "sorvane-common/io_error.h"

namespace sorvane {

enum class StoredValueType : uint8_t {
  Null,
  String,
  U64,
  I64,
  F64,
  Date,
  Facet,
  Bytes,
  IpAddr,
  Bool,
  PreTokStr,
  Array,
  Object,
  JSONObject,
};

std::string_view stored_value_type_name(StoredValueType type);

struct DeserializeError {
  struct UnsupportedType {
    StoredValueType type;
  };
  struct TypeMismatch {
    StoredValueType expected;
    StoredValueType found;
  };
  struct CorruptedValue {
    IoError io_error;
  };
  struct Custom {
    std::string message;
  };
  struct UnsupportedVersion {
    uint32_t found;
    uint32_t max_supported;
  };
  std::variant<UnsupportedType, TypeMismatch, CorruptedValue, Custom, UnsupportedVersion> variant;

  std::string display() const;
  std::string debug() const;
};

}  // namespace sorvane
