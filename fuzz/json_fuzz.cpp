// The JSON reader and the record readers over arbitrary text: the generic
// reader, a record with every kind of member read from the text and from
// the DOM value, and the writer's output read back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sorvane-common/json.h"

namespace {

struct Inner {
  std::uint8_t small = 0;
  std::optional<std::int64_t> signed_value;
};

struct Outer {
  bool flag = false;
  std::string name;
  double number = 0;
  std::vector<Inner> items;
  std::optional<std::string> note;
  std::size_t variant = 0;
  std::uint64_t either = 0;
  std::string either_text;
};

sorvane::Result<void> read_json(sorvane::JsonReader& r, Inner& out) {
  return sorvane::read_record(
      r, "Inner", {sorvane::required_field("small", out.small), sorvane::default_field("signed", out.signed_value)});
}

constexpr std::string_view kVariants[] = {"alpha", "beta", "gamma"};

sorvane::Result<void> read_json(sorvane::JsonReader& r, Outer& out) {
  return sorvane::read_record(
      r, "Outer",
      {sorvane::required_field("flag", out.flag), sorvane::default_field("name", out.name),
       sorvane::default_field("number", out.number), sorvane::default_field("items", out.items),
       sorvane::optional_field("note", out.note),
       sorvane::JsonField{"variant", false,
                          [&out](sorvane::JsonReader& r) -> sorvane::Result<void> {
                            SORVANE_ASSIGN_OR_RETURN(auto v, sorvane::read_unit_variant(r, kVariants));
                            out.variant = v;
                            return sorvane::ok();
                          },
                          "kind"},
       sorvane::JsonField{"either", false, [&out](sorvane::JsonReader& r) {
                            return sorvane::read_untagged(
                                r, "neither a number nor a text",
                                {[&out](sorvane::JsonReader& r) { return sorvane::read_json(r, out.either); },
                                 [&out](sorvane::JsonReader& r) { return sorvane::read_json(r, out.either_text); }});
                          }}});
}

// Walks a value with the pull interface alone, capturing every object's
// members and reading each capture again.
sorvane::Result<void> walk(sorvane::JsonReader& r) {
  SORVANE_ASSIGN_OR_RETURN(auto kind, r.peek());
  switch (kind) {
    case sorvane::JsonPeek::Array: {
      if (auto s = r.begin_array(); !s) return s;
      while (true) {
        SORVANE_ASSIGN_OR_RETURN(auto more, r.next_element());
        if (!more) return sorvane::ok();
        if (auto s = walk(r); !s) return s;
      }
    }
    case sorvane::JsonPeek::Object: {
      if (auto s = r.begin_object(); !s) return s;
      std::string key;
      while (true) {
        SORVANE_ASSIGN_OR_RETURN(auto more, r.next_key(key));
        if (!more) return sorvane::ok();
        SORVANE_ASSIGN_OR_RETURN(auto capture, r.capture());
        auto again = capture.reader();
        if (auto s = again->skip_value(); !s) return s;
      }
    }
    default: {
      SORVANE_TRY(r.read_scalar());
      return sorvane::ok();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto value = sorvane::parse_value(text);
  (void)sorvane::read_json_text<Outer>(text);
  (void)sorvane::read_json_text(text, walk);
  if (!value) {
    (void)sorvane::split_json_error(value.error());
    return 0;
  }
  (void)sorvane::read_json_value<Outer>(*value);
  (void)sorvane::read_json_value(*value, walk);

  // What the writer makes of a value reads back to the same value.
  for (const std::string& written : {sorvane::write_json_compact(*value), sorvane::write_json_pretty(*value)}) {
    auto again = sorvane::parse_value(written);
    if (!again || *again != *value) std::abort();
  }
  return 0;
}
