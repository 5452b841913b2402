#pragma once
// CustomTheme: the colours and style values the launcher page applies to
// itself. The settings hold two (lightTheme, darkTheme); the program carries
// two built-in ones (builtin_themes.h); theme files of the user are untyped
// JSON objects (theme_files.h).
//
// JSON form: an object with the 34 keys of VANTREL_THEME_FIELDS, written in
// that order as text. Reading matches keys exactly and skips unknown ones; a
// key given twice fails ("duplicate field"); a missing key fails ("missing
// field") except colorTheme (absent: null) and the three defaulted nullable
// colours (absent: "#8585858a", while an explicit null stays null). The
// reader also takes an array of the 34 values in order. Errors name the
// record "struct CustomTheme".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sorvane-common/json.h"

namespace application_settings {

// The colour an absent topLine, iconColor or controlBarTopEdge takes.
inline constexpr const char* default_theme_colour = "#8585858a";

// How a theme member is read when its key is absent.
enum class ThemeAbsent {
  Fails,          // "missing field"
  Null,           // null
  DefaultColour,  // default_theme_colour
};

// X(key, type, when absent) in record order, which is the written key order.
#define VANTREL_THEME_FIELDS(X)                                   \
  X(id, std::string, Fails)                                       \
  X(name, std::string, Fails)                                     \
  X(appearance, std::string, Fails)                               \
  X(prompt, std::string, Fails)                                   \
  X(frame, std::string, Fails)                                    \
  X(filename, std::string, Fails)                                 \
  X(auxClasses, std::vector<std::string>, Fails)                  \
  X(rightSideInfo, std::string, Fails)                            \
  X(colorTheme, std::optional<std::string>, Null)                 \
  X(outerBorder, std::string, Fails)                              \
  X(background1, std::string, Fails)                              \
  X(background2, std::string, Fails)                              \
  X(caretColor, std::string, Fails)                               \
  X(edges, std::string, Fails)                                    \
  X(topLine, std::optional<std::string>, DefaultColour)           \
  X(iconColor, std::optional<std::string>, DefaultColour)         \
  X(controlBarTopEdge, std::optional<std::string>, DefaultColour) \
  X(controlBar, std::string, Fails)                               \
  X(placeholderText, std::string, Fails)                          \
  X(variables, std::string, Fails)                                \
  X(text1, std::string, Fails)                                    \
  X(text2, std::string, Fails)                                    \
  X(text3, std::string, Fails)                                    \
  X(text4, std::string, Fails)                                    \
  X(text5, std::string, Fails)                                    \
  X(text6, std::string, Fails)                                    \
  X(linkPreviewText, std::string, Fails)                          \
  X(linkPreviewTextHover, std::string, Fails)                     \
  X(codeText, std::string, Fails)                                 \
  X(codeBg, std::string, Fails)                                   \
  X(selection, std::string, Fails)                                \
  X(itemHover, std::string, Fails)                                \
  X(highlightedItem, std::string, Fails)                          \
  X(transparency, std::uint8_t, Fails)

struct CustomTheme {
#define VANTREL_THEME_MEMBER(key, type, absent) type key{};
  VANTREL_THEME_FIELDS(VANTREL_THEME_MEMBER)
#undef VANTREL_THEME_MEMBER

  bool operator==(const CustomTheme&) const = default;
};

sorvane::Result<void> read_json(sorvane::JsonReader& r, CustomTheme& out);

// The record as JSON text in record order, in the writer's style (pretty
// inside settings.json, compact in the compact settings text).
void write_custom_theme(sorvane::JsonWriter& w, const CustomTheme& theme);

// The record as a JSON object value (keys sorted, as every value is).
sorvane::Result<nlohmann::json> theme_to_json(const CustomTheme& theme);

}  // namespace application_settings
