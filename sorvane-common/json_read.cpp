/*
 * Turns the next value of a reader into a C++ value or the first error met. The scalar readers
 * share one path: peek refuses containers, then the scalar is taken and its kind decides between
 * conversion, a type error and a range error. Records hand each member to its field's read
 * function, which may come back into these readers for nested values. As peek consumes nothing, a
 * function can choose between forms before it takes the value.
 */
#include "sorvane-common/json_read.h"

namespace sorvane {

namespace {

// Reads the next value as a scalar, or fails with the invalid-type error when
// it is a container.
Result<JsonScalar> scalar_or_invalid(JsonReader& r, std::string_view expected) {
  SORVANE_ASSIGN_OR_RETURN(auto kind, r.peek());
  // A container is refused before it is consumed, so on text the error stands in front of it:
  // `[1]` read as u8 reports column 0.
  if (kind == JsonPeek::Array || kind == JsonPeek::Object) return err(invalid_type(r, expected));
  return r.read_scalar();
}

Err<std::string> type_error(JsonReader& r, const JsonScalar& found, std::string_view expected) {
  return err(r.error(invalid_type_text(describe_found(found), expected)));
}

// For the right kind of value outside the allowed range; type_error is for the wrong kind.
Err<std::string> value_error(JsonReader& r, const JsonScalar& found, std::string_view expected) {
  return err(r.error(invalid_value_text(describe_found(found), expected)));
}

}  // namespace

// The target is written only after the kind check, so a failed read leaves it unchanged. The
// string and double forms do the same.
Result<void> read_json(JsonReader& r, bool& out) {
  SORVANE_ASSIGN_OR_RETURN(auto v, scalar_or_invalid(r, "a boolean"));
  if (v.kind != JsonKind::Bool) return type_error(r, v, "a boolean");
  out = v.b;
  return ok();
}

Result<void> read_json(JsonReader& r, std::string& out) {
  SORVANE_ASSIGN_OR_RETURN(auto v, scalar_or_invalid(r, "a string"));
  if (v.kind != JsonKind::String) return type_error(r, v, "a string");
  out = std::move(v.s);
  return ok();
}

Result<void> read_json(JsonReader& r, double& out) {
  SORVANE_ASSIGN_OR_RETURN(auto v, scalar_or_invalid(r, "f64"));
  switch (v.kind) {
    case JsonKind::Float: out = v.f; return ok();
    // Integers beyond 2^53 may be rounded to a neighbouring double.
    case JsonKind::Unsigned: out = static_cast<double>(v.u); return ok();
    case JsonKind::Signed: out = static_cast<double>(v.i); return ok();
    default: return type_error(r, v, "f64");
  }
}

Result<std::uint64_t> read_unsigned(JsonReader& r, std::uint64_t max, std::string_view name) {
  SORVANE_ASSIGN_OR_RETURN(auto v, scalar_or_invalid(r, name));
  switch (v.kind) {
    case JsonKind::Unsigned:
      if (v.u > max) return value_error(r, v, name);
      return v.u;
    // Refused whatever its value, so a reader must deliver non-negative integers as Unsigned.
    case JsonKind::Signed: return value_error(r, v, name);
    default: return type_error(r, v, name);
  }
}

Result<std::int64_t> read_signed(JsonReader& r, std::int64_t min, std::int64_t max, std::string_view name) {
  SORVANE_ASSIGN_OR_RETURN(auto v, scalar_or_invalid(r, name));
  switch (v.kind) {
    case JsonKind::Unsigned:
      // Compared as unsigned, so 9223372036854775808 fails here for i64 instead of wrapping to a
      // negative number. This needs a max that is not negative.
      if (v.u > static_cast<std::uint64_t>(max)) return value_error(r, v, name);
      return static_cast<std::int64_t>(v.u);
    case JsonKind::Signed:
      if (v.i < min || v.i > max) return value_error(r, v, name);
      return v.i;
    default: return type_error(r, v, name);
  }
}

Result<void> read_record(JsonReader& r, std::string_view name, std::span<const JsonField> fields) {
  SORVANE_ASSIGN_OR_RETURN(auto kind, r.peek());

  if (kind == JsonPeek::Object) {
    if (auto s = r.begin_object(); !s) return s;
    std::vector<bool> seen(fields.size());
    std::string key;
    while (true) {
      SORVANE_ASSIGN_OR_RETURN(auto more, r.next_key(key));
      if (!more) break;
      std::size_t i = 0;
      // i ends at fields.size() when nothing matches. Without the empty test, a JSON key "" would
      // match a field that has no alias.
      while (i < fields.size() && fields[i].key != key && (fields[i].alias.empty() || fields[i].alias != key)) {
        ++i;
      }
      if (i == fields.size()) {
        if (auto s = r.skip_value(); !s) return s;
        continue;
      }
      // Key and alias share one mark, and the message names the main key even when the alias was
      // the repeated one.
      if (seen[i]) return err(r.error(duplicate_field_text(fields[i].key)));
      seen[i] = true;
      if (auto s = fields[i].read(r); !s) return s;
    }
    // Runs only after the whole object has been read, so a faulty member is reported before a
    // missing one.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !seen[i]) return err(r.error(missing_field_text(fields[i].key)));
    }
    return ok();
  }

  if (kind == JsonPeek::Array) {
    const std::size_t m = fields.size();
    const std::string plural = m == 1 ? " element" : " elements";
    if (auto s = r.begin_array(); !s) return s;
    for (std::size_t i = 0; i < m; ++i) {
      SORVANE_ASSIGN_OR_RETURN(auto more, r.next_element());
      if (!more) {
        // The array ended before member i, so all remaining members must allow that. With five
        // members of which the fourth is required, `[true]` fails with length 1.
        for (std::size_t j = i; j < m; ++j) {
          if (fields[j].required || !fields[j].positional_default) {
            return err(
                r.error(invalid_length_text(i, "struct " + std::string(name) + " with " + std::to_string(m) + plural)));
          }
        }
        return ok();
      }
      if (auto s = fields[i].read(r); !s) return s;
    }
    // Surplus elements are counted (and checked) to name the length.
    std::size_t total = m;
    // Runs for an exact fit too, because the end of the array must still be taken from the reader.
    while (true) {
      SORVANE_ASSIGN_OR_RETURN(auto more, r.next_element());
      if (!more) break;
      if (auto s = r.skip_value(); !s) return s;
      ++total;
    }
    if (total != m) {
      return err(r.error(invalid_length_text(total, std::to_string(m) + plural + " in sequence")));
    }
    return ok();
  }

  return err(invalid_type(r, "struct " + std::string(name)));
}

std::string describe_found(const nlohmann::json& v) {
  if (v.is_array()) return describe_found(JsonPeek::Array);
  if (v.is_object()) return describe_found(JsonPeek::Object);
  JsonValueReader vr(v);
  auto s = vr.read_scalar();
  return s ? describe_found(*s) : "null";
}

Result<std::size_t> read_unit_variant(JsonReader& r, std::span<const std::string_view> names) {
  SORVANE_ASSIGN_OR_RETURN(auto kind, r.peek());
  auto find = [&](std::string_view name) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return err(r.error(unknown_variant_text(name, names)));
  };
  if (kind == JsonPeek::String) {
    SORVANE_ASSIGN_OR_RETURN(auto s, r.read_scalar());
    return find(s.s);
  }
  if (kind == JsonPeek::Object) {
    // Taken whole: the member count is checked before the name.
    auto map = r.read_value();
    if (!map) return map.take_err();
    // Also guarantees that begin() below points at a member: `{}` stops here.
    if (map->size() != 1) return err(r.error(invalid_value_text("map", "map with a single key")));
    auto member = map->begin();
    auto index = find(member.key());
    if (!index) return index;
    const nlohmann::json& unit = member.value();
    // The name was checked first, so an unknown name is reported even when its value is wrong as
    // well.
    if (!unit.is_null() && !(unit.is_object() && unit.empty())) {
      return err(r.error(invalid_type_text(describe_found(unit), "unit")));
    }
    return index;
  }
  return err(invalid_type(r, "string or map"));
}

Result<void> read_untagged(JsonReader& r, std::string_view message, std::initializer_list<JsonReadFn> alternatives) {
  auto value = r.capture();
  // Broken JSON is returned as its own error; `message` only covers well-formed values that no
  // alternative accepts.
  if (!value) return value.take_err();
  for (const auto& attempt : alternatives) {
    // Each attempt gets a fresh reader, so one that stopped halfway does not disturb the next.
    if (attempt(*value->reader())) return ok();
  }
  return err(r.error(message));
}

}  // namespace sorvane
