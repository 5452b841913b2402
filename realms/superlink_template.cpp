/*
 * Turns a superlink template into a checked list of parameters, and later into the address to
 * open. Parsing walks the placeholders from left to right, builds a block for each and cuts a
 * second copy of the template down to bare names; rules about the whole list come after the walk.
 * Filling takes such blocks with the entered values, first decides what each placeholder becomes,
 * then writes the address in one pass. Text put into a URL is percent-encoded for the part it
 * lands in.
 */
#include "realms/superlink_template.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "items/items.h"
#include "sorvane-common/debug_text.h"

namespace realms {
namespace {

using nlohmann::json;

// "{" and the shortest run up to the next "}".
const RE2& placeholder_pattern() {
  // Compiled once, on first use. "." does not match a line break, so braces on different lines are
  // plain text; "{a{b}" captures "a{b".
  static const RE2 pattern("\\{(.*?)\\}");
  return pattern;
}
const RE2& position_pattern() {
  // "[2]q" gives "2" and "q"; "[1]" alone fails because a name must follow. The minus sign is let
  // through so that "[-3]a" is reported as below 1 rather than as no number.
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
  // An empty `from` is found at every offset, so the loop below would not end.
  if (from.empty()) return;
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::optional<std::int64_t> parse_i64(std::string_view digits) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits beyond 64 bits set `ec`, and a stop before the end means stray characters; both give no
  // value.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

json to_json(const SuperlinkParamBlock& block) {
  // Both arms of the conditional are wrapped in json because they need one common type.
  return json{{"id", block.id},
              {"true_position", block.true_position},
              {"position", block.position},
              {"name", block.name},
              {"default_value", block.default_value ? json(*block.default_value) : json(nullptr)},
              {"required", block.required}};
}

sorvane::Result<void> read_json(sorvane::JsonReader& r, SuperlinkParamBlock& block) {
  // The order of the fields is part of the format: the array form is read by place.
  return sorvane::read_record(
      r, "SuperlinkParamBlock",
      {sorvane::required_field("id", block.id), sorvane::required_field("true_position", block.true_position),
       sorvane::required_field("position", block.position), sorvane::required_field("name", block.name),
       sorvane::optional_field("default_value", block.default_value),
       sorvane::required_field("required", block.required)});
}

// A missing default prints as bare none, which keeps it apart from a default whose quoted text is
// "none".
std::string debug_text(const SuperlinkParamBlock& block) {
  return "SuperlinkParamBlock { id: " + std::to_string(block.id) +
         ", true_position: " + std::to_string(block.true_position) + ", position: " + std::to_string(block.position) +
         ", name: " + sorvane::debug_quoted(block.name) +
         ", default_value: " + (block.default_value ? sorvane::debug_quoted(*block.default_value) : "none") +
         ", required: " + std::to_string(block.required) + " }";
}

ParsedSuperlinkTemplate parse_superlink_template(std::string_view template_text) {
  ParsedSuperlinkTemplate parsed;
  parsed.template_text = std::string(template_text);
  parsed.normalized_url = parsed.template_text;
  // Returns a copy of `parsed` as far as it got; `valid` is still false because it is set at the
  // very end.
  const auto fail = [&parsed](const char* message) {
    parsed.error = message;
    return parsed;
  };
  if (items::trim_whitespace(template_text).empty()) return fail("You need something to link to");

  // Counts the placeholders without "[n]", while true_position counts them all.
  std::int64_t implicit_position = 1;
  std::int64_t true_position = 1;
  std::size_t explicit_positions = 0;
  // A view that each match moves forward. The walk reads the template itself, so the edits to
  // normalized_url do not disturb it.
  re2::StringPiece rest(template_text.data(), template_text.size());
  std::string captured;
  while (RE2::FindAndConsume(&rest, placeholder_pattern(), &captured)) {
    const std::string inner = items::trim_whitespace(captured);
    const std::size_t colon = inner.find(':');
    SuperlinkParamBlock block;
    if (colon != std::string::npos) {
      block.name = items::trim_whitespace(std::string_view(inner).substr(0, colon));
      // Set even when nothing follows the colon: "{q:}" has an empty default, which is not the
      // same as none.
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
      // The pattern accepts any number of digits, so a number too large for 64 bits is caught
      // here.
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
    // Looks at the untouched inner text, since the "?" of "q:abc?" has already been cut from the
    // default.
    if (block.default_value && ends_optional) return fail("Optional parameters cannot also have a default value");
    block.required = ends_optional ? 0 : 1;
    block.true_position = true_position++;
    // Reached after the checks on this placeholder, so one that breaks a rule is not listed.
    parsed.params.push_back(block);

    // Keeps the place along with the name: "[2]q:abc" becomes "[2]q".
    const std::string head = without_trailing_question_marks(
        colon == std::string::npos ? inner : items::trim_whitespace(std::string_view(inner).substr(0, colon)));
    replace_all(parsed.normalized_url, "{" + inner + "}", "{" + head + "}");
  }

  // Checked after the walk, so a broken placeholder is reported before the count, and `params` may
  // hold more than three blocks.
  if (parsed.params.size() > 3) return fail("You can only have up to 3 parameters");
  if (explicit_positions > 0 && explicit_positions != parsed.params.size()) {
    return fail("Please specify all parameter positions");
  }
  std::set<std::string> names;
  for (const auto& block : parsed.params) {
    // insert reports false for a name already in the set; a single "{}" passes, a second one
    // repeats the empty name.
    if (!names.insert(block.name).second) return fail("Parameter names must be unique");
  }
  parsed.valid = true;
  return parsed;
}

namespace {

// Takes unsigned char because std::isalnum is undefined for negative values, which a UTF-8 byte in
// a signed char would be.
bool is_unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(unsigned char c) {
  return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// The scheme's length (up to its ":"), when `address` starts with one of at
// least two characters (a single letter is a drive, not a scheme).
std::optional<std::size_t> scheme_length(std::string_view address) {
  if (address.empty() || !std::isalpha(static_cast<unsigned char>(address[0]))) return std::nullopt;
  for (std::size_t i = 1; i < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    // The index of the colon is the scheme's length: 5 for "https:", 1 for "C:".
    if (c == ':') return i >= 2 ? std::optional<std::size_t>(i) : std::nullopt;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

UrlPart url_part_at(std::string_view address, std::size_t offset) {
  const auto scheme = scheme_length(address);
  if (!scheme) return UrlPart::None;
  std::size_t path_start = *scheme + 1;
  if (address.substr(path_start).starts_with("//")) {
    const std::size_t authority_end = std::min(address.find_first_of("/?#", path_start + 2), address.size());
    if (offset < authority_end) return UrlPart::Authority;
    path_start = authority_end;
  }
  const std::size_t fragment = std::min(address.find('#', path_start), address.size());
  // Capped at the fragment, so a "?" behind "#" does not open a query.
  const std::size_t query = std::min(address.find('?', path_start), fragment);
  if (offset >= fragment) return UrlPart::Fragment;
  if (offset >= query) return UrlPart::Query;
  return UrlPart::Path;
}

std::string percent_encode(std::string_view value, UrlPart part) {
  if (part == UrlPart::None) return std::string(value);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char byte : value) {
    // The unsigned copy keeps c >> 4 between 0 and 15, as the index into kHex requires.
    const auto c = static_cast<unsigned char>(byte);
    bool keep = is_unreserved(c);
    // "%" is in none of the sets, so a value that is already encoded is encoded again: "%20"
    // becomes "%2520".
    switch (part) {
      case UrlPart::Authority: keep = keep || is_sub_delim(c) || c == ':' || c == '@' || c == '[' || c == ']'; break;
      // "/" stays, so one value may span several path segments, such as "owner/my repo".
      case UrlPart::Path: keep = keep || is_sub_delim(c) || c == ':' || c == '@' || c == '/'; break;
      // "&", "=", "+" and ";" would split or change the query's pairs.
      case UrlPart::Query: keep = keep || c == ':' || c == '@' || c == '/' || c == '?'; break;
      case UrlPart::Fragment: keep = keep || is_sub_delim(c) || c == ':' || c == '@' || c == '/' || c == '?'; break;
      case UrlPart::None: break;
    }
    if (keep) {
      out += byte;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string fill_superlink_template(std::string_view template_text, std::vector<SuperlinkParamBlock> blocks,
                                    const std::map<std::string, std::string>& values,
                                    const std::optional<std::string>& fallback) {
  const auto has_text = [](const std::string& value) { return !items::trim_whitespace(value).empty(); };
  // Defaults do not count as entered: with nothing but defaults, the fallback still wins.
  const bool nothing_entered =
      std::none_of(values.begin(), values.end(), [&](const auto& entry) { return has_text(entry.second); });
  if (!blocks.empty() && nothing_entered && fallback && !fallback->empty()) return *fallback;

  std::string address(template_text);
  // Must come before the matching, because the patterns below hold bare names: "{[1]q}" has to
  // read "{q}". Brackets outside placeholders go too.
  RE2::GlobalReplace(&address, bracketed_number_pattern(), "");
  // `filled` below depends on what came earlier, so the blocks must be in template order whatever
  // order they arrive in.
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const auto& a, const auto& b) { return a.true_position < b.true_position; });

  // What each placeholder becomes, decided in true_position order.
  struct Fill {
    std::string pattern;              // "{name}"
    std::optional<std::string> text;  // none: the placeholder goes
    bool takes_slash = false;         // and the "/" before it
  };
  std::vector<Fill> fills;
  bool filled = false;
  for (const auto& block : blocks) {
    Fill fill{"{" + block.name + "}", std::nullopt, false};
    if (auto value = values.find(block.name); value != values.end() && has_text(value->second)) {
      fill.text = value->second;
      filled = true;
    } else if (block.default_value) {
      // An empty default also counts as filled, so a later required gap takes its slash.
      fill.text = *block.default_value;
      filled = true;
    } else if (block.required == 1 && filled) {
      fill.takes_slash = true;
    }
    fills.push_back(std::move(fill));
  }

  // The URL's parts are read from the template's own text: a placeholder
  // stands in for text that is not there yet, so its braces are read as
  // plain characters.
  std::string literal = address;
  for (const auto& fill : fills) {
    for (std::size_t at = literal.find(fill.pattern); at != std::string::npos; at = literal.find(fill.pattern, at)) {
      // The same length is kept so that an offset in `address` is valid in `literal`, and "x"
      // cannot open a part as a "?" or "#" within a name would.
      literal.replace(at, fill.pattern.size(), std::string(fill.pattern.size(), 'x'));
    }
  }

  std::string out;
  out.reserve(address.size());
  // Values go to `out` and are not read again, which keeps braces inside a value from being
  // filled. A placeholder without a block is copied as it stands.
  for (std::size_t at = 0; at < address.size();) {
    const Fill* hit = nullptr;
    if (address[at] == '{') {
      for (const auto& fill : fills) {
        if (std::string_view(address).substr(at).starts_with(fill.pattern)) {
          hit = &fill;
          break;
        }
      }
    }
    if (!hit) {
      out += address[at++];
      continue;
    }
    if (hit->text) {
      out += percent_encode(*hit->text, url_part_at(literal, at));
    } else if (hit->takes_slash && !out.empty() && out.back() == '/') {
      // Removes the slash already written: with a = "x", "base/{a}/{b}" stands at "base/x/" and
      // ends as "base/x".
      out.pop_back();
    }
    at += hit->pattern.size();
  }
  return out;
}

}  // namespace realms
