/*
 * Reads and writes CustomTheme from the one member list VANTREL_THEME_FIELDS, so both directions
 * share the same key names and order. Reading fills a local record and moves it to the caller only
 * on success, which leaves the caller's record untouched on failure. The JSON value form is made
 * by writing the text and parsing it again.
 */
#include "application_settings/custom_theme.h"

#include <array>

namespace application_settings {

using sorvane::JsonField;
using sorvane::JsonReader;
using sorvane::Result;

Result<void> read_json(JsonReader& r, CustomTheme& out) {
  CustomTheme t;
  const auto field = [](std::string_view key, auto& target, ThemeAbsent absent) -> JsonField {
    switch (absent) {
      case ThemeAbsent::Fails: return sorvane::required_field(key, target);
      case ThemeAbsent::Null: return sorvane::optional_field(key, target);
      case ThemeAbsent::DefaultColour: break;
    }
    return sorvane::default_field(key, target);
  };
  // Absent defaulted colours keep the value set here; a null read over it
  // clears it.
  t.topLine = t.iconColor = t.controlBarTopEdge = std::string(default_theme_colour);
  // Each list entry becomes one reader bound to a member of t; topLine, for example, expands to
  // field("topLine", t.topLine, ThemeAbsent::DefaultColour).
  const std::array fields = {
#define VANTREL_THEME_READ(key, type, absent) field(#key, t.key, ThemeAbsent::absent),
      VANTREL_THEME_FIELDS(VANTREL_THEME_READ)
#undef VANTREL_THEME_READ
  };
  if (auto s = sorvane::read_record(r, "CustomTheme", fields); !s) return s;
  out = std::move(t);
  return sorvane::ok();
}

void write_custom_theme(sorvane::JsonWriter& w, const CustomTheme& theme) {
  w.begin_object();
#define VANTREL_THEME_WRITE(field, type, absent) \
  w.key(#field);                                 \
  w.value(theme.field);
  VANTREL_THEME_FIELDS(VANTREL_THEME_WRITE)
#undef VANTREL_THEME_WRITE
  w.end_object();
}

Result<nlohmann::json> theme_to_json(const CustomTheme& theme) {
  sorvane::JsonWriter w(sorvane::JsonStyle::Compact);
  write_custom_theme(w, theme);
  return sorvane::parse_value(w.text());
}

}  // namespace application_settings
