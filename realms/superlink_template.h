#pragma once
// Superlink templates: a web address with up to three placeholders in
// braces, such as "https://example.com/search?q={query}". A placeholder's
// inner text (trimmed of Unicode white space) is
//
//   name            a required parameter
//   name?           an optional parameter (any number of trailing "?")
//   name:default    a parameter with a default; the default is everything
//                   after the first colon (it may hold colons itself)
//   [n]name...      any of the above entered in place n (1 to 3); then every
//                   placeholder must carry its place
//
// parse_superlink_template checks a template and lists its parameters;
// fill_superlink_template puts the entered values into a template when a
// superlink is launched. Both are pure and never fail.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sorvane-common/json_read.h"

namespace integrations {
struct SuperlinkTemplateFill;
}

namespace realms {

// One parameter as the template check produces it and as the pages send it
// back for filling. `true_position` is the placeholder's place among all of
// the template's placeholders (from 1, in order of appearance); `position`
// the place in which the user enters the value (1 to 3); `id` 0 when made
// by the check.
struct SuperlinkParamBlock {
  std::int64_t id = 0;
  std::int64_t true_position = 0;
  std::int64_t position = 0;
  std::string name;
  std::optional<std::string> default_value;
  std::int64_t required = 0;

  bool operator==(const SuperlinkParamBlock&) const = default;
};

// {"id", "true_position", "position", "name", "default_value" (string or
// null), "required"}.
nlohmann::json to_json(const SuperlinkParamBlock& block);
// The object form, or an array of the six values in that order; every
// number must be a JSON integer (a boolean `required` is refused).
sorvane::Result<void> read_json(sorvane::JsonReader& r, SuperlinkParamBlock& block);
// For log lines: the record's name and its fields in the order above.
std::string debug_text(const SuperlinkParamBlock& block);

// The values a template is filled with (evaluate_superlink's `paramData`):
// an object whose every value is a string.
struct ParamValues {
  std::map<std::string, std::string> values;
};
sorvane::Result<void> read_json(sorvane::JsonReader& r, ParamValues& out);

// The check's verdict. `normalized_url` is the template with each
// placeholder cut down to its name (its place kept): {q?} -> {q},
// {[2]q:abc} -> {[2]q}. After a broken rule, `error` names it and
// `normalized_url` and `params` hold what was done before it.
struct ParsedSuperlinkTemplate {
  std::string template_text;
  std::string normalized_url;
  std::vector<SuperlinkParamBlock> params;
  std::optional<std::string> error;
  bool valid = false;
};

// Rules in the order they are checked (the first broken one is reported):
//   "You need something to link to"            the template is blank
//   per placeholder, left to right:
//   "A number must be provided for the position"   "[" not followed by
//                                               "<integer>]<name>"
//   "Position cannot be less than 1" / "Position cannot be higher than 3"
//   "Optional parameters cannot also have a default value"
//   then over all of them:
//   "You can only have up to 3 parameters"
//   "Please specify all parameter positions"   some but not all have a place
//   "Parameter names must be unique"           empty names included
ParsedSuperlinkTemplate parse_superlink_template(std::string_view template_text);

// The part of a web address that byte `offset` of `address` lies in. An
// address is a URL when it begins with a scheme of two characters or more
// and ":" ("https:", "mailto:", "file:"); anything else (a path, a shell
// line) is None throughout.
enum class UrlPart { None, Authority, Path, Query, Fragment };
UrlPart url_part_at(std::string_view address, std::size_t offset);

// `value` with every byte that would end or change `part` written as %XX
// (UTF-8 bytes each): in a query everything but the unreserved characters
// and ": @ / ?"; in a path also the sub-delimiters; in a fragment "#" and
// what no URL may hold. None keeps the value as it is.
std::string percent_encode(std::string_view value, UrlPart part);

// The address to open. When there are blocks, no value holds anything but
// white space and a non-empty fallback is given, the fallback. Otherwise
// every "[<digits>]" is removed, and in `true_position` order each
// placeholder "{name}" takes its value (untrimmed), else its default, else
// disappears; a required one with nothing, once an earlier one was filled,
// takes a "/" before it along ("base/{a}/{b}" with only a gives "base/a").
// A value or default put into a URL is percent-encoded for the part of the
// URL its placeholder stands in (url_part_at of the template's own text);
// one put into a template that is no URL stays as it is. A value is put in
// as it came: placeholders inside it are not filled.
std::string fill_superlink_template(std::string_view template_text, std::vector<SuperlinkParamBlock> blocks,
                                    const std::map<std::string, std::string>& values,
                                    const std::optional<std::string>& fallback);

// A superlink opened from the launcher: its template filled with the
// parameter blocks the item carries (those that do not read are skipped).
std::string fill_opened_superlink(const integrations::SuperlinkTemplateFill& fill);

}  // namespace realms
