/*
 * Walks a DOM value in place through the pull interface. next_ points at the value due to be read,
 * and each read clears it; next_element and next_key set it again from the innermost frame, which
 * holds a container and the position in it. Reading with next_ null gives the end-of-text error
 * that a text would give.
 */
#include "sorvane-common/json_value_reader.h"

namespace sorvane {

namespace {
constexpr const char* kNoValue = "EOF while parsing a value";
}

Result<JsonPeek> JsonValueReader::peek() {
  if (next_ == nullptr) return err(kNoValue);
  using T = nlohmann::json::value_t;
  switch (next_->type()) {
    case T::boolean: return JsonPeek::Bool;
    case T::number_integer:
    case T::number_unsigned:
    case T::number_float: return JsonPeek::Number;
    case T::string: return JsonPeek::String;
    case T::array: return JsonPeek::Array;
    case T::object: return JsonPeek::Object;
    // Null lands here, as do the DOM's discarded and binary types, which JSON text cannot express.
    default: return JsonPeek::Null;
  }
}

Result<JsonScalar> JsonValueReader::read_scalar() {
  if (next_ == nullptr) return err(kNoValue);
  const nlohmann::json& v = *next_;
  // The value counts as consumed from here on, even when it turns out to be a container and the
  // call fails; v still refers to the DOM itself.
  next_ = nullptr;
  JsonScalar out;
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::boolean:
      out.kind = JsonKind::Bool;
      out.b = v.get<bool>();
      break;
    case T::number_unsigned:
      out.kind = JsonKind::Unsigned;
      out.u = v.get<std::uint64_t>();
      break;
    case T::number_integer: {
      // Values built in code hold non-negative integers as signed too.
      auto i = v.get<std::int64_t>();
      // A signed 5 is handed out as Unsigned 5, just as the text "5" would be, so callers need not
      // know where the value came from.
      if (i >= 0) {
        out.kind = JsonKind::Unsigned;
        out.u = static_cast<std::uint64_t>(i);
      } else {
        out.kind = JsonKind::Signed;
        out.i = i;
      }
      break;
    }
    case T::number_float:
      out.kind = JsonKind::Float;
      out.f = v.get<double>();
      break;
    case T::string:
      out.kind = JsonKind::String;
      out.s = v.get<std::string>();
      break;
    case T::array:
    case T::object: return err("expected a scalar value");
    default: break;
  }
  return out;
}

Result<void> JsonValueReader::begin_array() {
  if (next_ == nullptr) return err(kNoValue);
  // next_ is cleared only after this check, so invalid_type gets a reader that still stands at the
  // offending value.
  if (!next_->is_array()) return err(invalid_type(*this, "a sequence"));
  frames_.push_back({next_, next_->begin()});
  next_ = nullptr;
  return ok();
}

Result<bool> JsonValueReader::next_element() {
  // Needs an open container. The frame's iterator moves on before the element is read, so nested
  // containers can push and pop their own frames meanwhile.
  Frame& f = frames_.back();
  if (f.it == f.container->end()) {
    frames_.pop_back();
    return false;
  }
  next_ = &*f.it;
  ++f.it;
  return true;
}

Result<void> JsonValueReader::begin_object() {
  if (next_ == nullptr) return err(kNoValue);
  if (!next_->is_object()) return err(invalid_type(*this, "a map"));
  frames_.push_back({next_, next_->begin()});
  next_ = nullptr;
  return ok();
}

Result<bool> JsonValueReader::next_key(std::string& key) {
  Frame& f = frames_.back();
  if (f.it == f.container->end()) {
    frames_.pop_back();
    return false;
  }
  key = f.it.key();
  next_ = &*f.it;
  ++f.it;
  return true;
}

Result<void> JsonValueReader::skip_value() {
  if (next_ == nullptr) return err(kNoValue);
  // Nothing below the value is visited, so skipping costs the same whatever its size.
  next_ = nullptr;
  return ok();
}

Result<JsonCapture> JsonValueReader::capture() {
  if (next_ == nullptr) return err(kNoValue);
  auto c = JsonCapture::of_value(*next_);
  next_ = nullptr;
  return c;
}

Result<nlohmann::json> JsonValueReader::read_value() {
  if (next_ == nullptr) return err(kNoValue);
  nlohmann::json copy = *next_;
  next_ = nullptr;
  return copy;
}

}  // namespace sorvane
