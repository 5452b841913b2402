#include "realms/superlink_template.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "items/items.h"
#include "sorvane-common/debug_text.h"

namespace realms {
namespace {

using nlohmann::json;

// "{" and the shortest run up to the next "}".
const RE2& placeholder_pattern() {
  static const RE2 pattern("\\{(.*?)\\}");
  return pattern;
}
const RE2& position_pattern() {
  static const RE2 pattern("^\\[(-?\\d+)\\](.+)$");
  return pattern;
}
const RE2& bracketed_number_pattern() {
  static const RE2 pattern("\\[\\d+\\]");
  return pattern;
}

std::string without_trailing_question_marks(std::string text) {
  while (!text.empty() && text.back() == '?') text.pop_back();
  return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::optional<std::int64_t> parse_i64(std::string_view digits) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

json to_json(const SuperlinkParamBlock& block) {
  return json{{"id", block.id},
              {"true_position", block.true_position},
              {"position", block.position},
              {"name", block.name},
              {"default_value", block.default_value ? json(*block.default_value) : json(nullptr)},
              {"required", block.required}};
}

sorvane::Result<void> read_json(sorvane::JsonReader& r, SuperlinkParamBlock& block) {
  return sorvane::read_record(r, "SuperlinkParamBlock",
                              {sorvane::required_field("id", block.id),
                               sorvane::required_field("true_position", block.true_position),
                               sorvane::required_field("position", block.position),
                               sorvane::required_field("name", block.name),
                               sorvane::optional_field("default_value", block.default_value),
                               sorvane::required_field("required", block.required)});
}

std::string debug_text(const SuperlinkParamBlock& block) {
  return "SuperlinkParamBlock { id: " + std::to_string(block.id) +
         ", true_position: " + std::to_string(block.true_position) +
         ", position: " + std::to_string(block.position) + ", name: " + sorvane::debug_quoted(block.name) +
         ", default_value: " + (block.default_value ? sorvane::debug_quoted(*block.default_value) : "none") +
         ", required: " + std::to_string(block.required) + " }";
}

ParsedSuperlinkTemplate parse_superlink_template(std::string_view template_text) {
  ParsedSuperlinkTemplate parsed;
  parsed.template_text = std::string(template_text);
  parsed.normalized_url = parsed.template_text;
  const auto fail = [&parsed](const char* message) {
    parsed.error = message;
    return parsed;
  };
  if (items::trim_whitespace(template_text).empty()) return fail("You need something to link to");

  std::int64_t implicit_position = 1;
  std::int64_t true_position = 1;
  std::size_t explicit_positions = 0;
  re2::StringPiece rest(template_text.data(), template_text.size());
  std::string captured;
  while (RE2::FindAndConsume(&rest, placeholder_pattern(), &captured)) {
    const std::string inner = items::trim_whitespace(captured);
    const std::size_t colon = inner.find(':');
    SuperlinkParamBlock block;
    if (colon != std::string::npos) {
      block.name = items::trim_whitespace(std::string_view(inner).substr(0, colon));
      block.default_value =
          without_trailing_question_marks(items::trim_whitespace(std::string_view(inner).substr(colon + 1)));
    } else {
      block.name = without_trailing_question_marks(inner);
    }

    if (!block.name.empty() && block.name.front() == '[') {
      std::string digits, after;
      if (!RE2::FullMatch(block.name, position_pattern(), &digits, &after)) {
        return fail("A number must be provided for the position");
      }
      const auto position = parse_i64(digits);
      if (!position) return fail("A number must be provided for the position");
      if (*position < 1) return fail("Position cannot be less than 1");
      if (*position > 3) return fail("Position cannot be higher than 3");
      block.position = *position;
      block.name = without_trailing_question_marks(items::trim_whitespace(after));
      ++explicit_positions;
    } else {
      block.position = implicit_position++;
    }

    const bool ends_optional = !inner.empty() && inner.back() == '?';
    if (block.default_value && ends_optional) return fail("Optional parameters cannot also have a default value");
    block.required = ends_optional ? 0 : 1;
    block.true_position = true_position++;
    parsed.params.push_back(block);

    const std::string head =
        without_trailing_question_marks(colon == std::string::npos
                                            ? inner
                                            : items::trim_whitespace(std::string_view(inner).substr(0, colon)));
    replace_all(parsed.normalized_url, "{" + inner + "}", "{" + head + "}");
  }

  if (parsed.params.size() > 3) return fail("You can only have up to 3 parameters");
  if (explicit_positions > 0 && explicit_positions != parsed.params.size()) {
    return fail("Please specify all parameter positions");
  }
  std::set<std::string> names;
  for (const auto& block : parsed.params) {
    if (!names.insert(block.name).second) return fail("Parameter names must be unique");
  }
  parsed.valid = true;
  return parsed;
}

std::string fill_superlink_template(std::string_view template_text, std::vector<SuperlinkParamBlock> blocks,
                                    const std::map<std::string, std::string>& values,
                                    const std::optional<std::string>& fallback) {
  const auto has_text = [](const std::string& value) { return !items::trim_whitespace(value).empty(); };
  const bool nothing_entered = std::none_of(values.begin(), values.end(),
                                            [&](const auto& entry) { return has_text(entry.second); });
  if (!blocks.empty() && nothing_entered && fallback && !fallback->empty()) return *fallback;

  std::string address(template_text);
  RE2::GlobalReplace(&address, bracketed_number_pattern(), "");
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const auto& a, const auto& b) { return a.true_position < b.true_position; });
  bool filled = false;
  for (const auto& block : blocks) {
    const std::string pattern = "{" + block.name + "}";
    if (auto value = values.find(block.name); value != values.end() && has_text(value->second)) {
      replace_all(address, pattern, value->second);
      filled = true;
    } else if (block.default_value) {
      replace_all(address, pattern, *block.default_value);
      filled = true;
    } else if (block.required == 1 && filled && address.find("/" + pattern) != std::string::npos) {
      replace_all(address, "/" + pattern, "");
    } else {
      replace_all(address, pattern, "");
    }
  }
  return address;
}

}  // namespace realms
