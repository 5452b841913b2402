#include "custom_commands/command_arguments.h"

#include <algorithm>
#include <set>

#include "items/items.h"

namespace custom_commands {
namespace {

bool blank(std::string_view text) { return items::trim_whitespace(text).empty(); }

// --- quoting a value for the shell line

bool bare(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  });
}

std::string single_quoted(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string backslashed(std::string_view value, std::string_view specials) {
  std::string out;
  for (char c : value) {
    if (specials.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Where a place in the line stands for the shell.
enum class Context { Unquoted, Double, Single, Substitution, Backquote };

struct Frame {
  Context context;
  int parentheses = 0;  // open "(" inside a $( ) substitution
};

std::string quoted_for(std::string_view value, const std::vector<Frame>& frames) {
  if (value.empty() || bare(value)) return std::string(value);
  std::string out;
  switch (frames.back().context) {
    case Context::Double:
      out = backslashed(value, "\\\"$`");
      break;
    case Context::Single:
      out = "'" + single_quoted(value) + "'";
      break;
    default:
      out = single_quoted(value);
      break;
  }
  // Each level of backquotes removes one level of these backslashes before
  // the inner line is read.
  for (const auto& frame : frames) {
    if (frame.context == Context::Backquote) out = backslashed(out, "\\`$");
  }
  return out;
}

// --- placeholders of the shell line

// The length of the placeholder of `name` at `at` ("{name}", "{name?}" or
// "{name:" through the next "}"), or 0.
std::size_t placeholder_length(std::string_view line, std::size_t at, std::string_view name) {
  std::string_view rest = line.substr(at);
  if (rest.size() < name.size() + 2 || rest[0] != '{' || rest.substr(1, name.size()) != name) return 0;
  const std::string_view after = rest.substr(1 + name.size());
  if (after.starts_with("}")) return name.size() + 2;
  if (after.starts_with("?}")) return name.size() + 3;
  if (after.starts_with(":")) {
    const auto close = rest.find('}');
    return close == std::string_view::npos ? 0 : close + 1;
  }
  return 0;
}

// Moves the shell's quoting state over the character at `i` (and a second
// one for "$(" or an escaped character); returns the index of the last
// character consumed.
std::size_t advance(std::string_view line, std::size_t i, std::vector<Frame>& frames, bool& escaping) {
  const char c = line[i];
  Frame& top = frames.back();
  const bool next_paren = i + 1 < line.size() && line[i + 1] == '(';
  switch (top.context) {
    case Context::Single:
      if (c == '\'') frames.pop_back();
      return i;
    case Context::Double:
      if (c == '\\') {
        escaping = true;
      } else if (c == '"') {
        frames.pop_back();
      } else if (c == '$' && next_paren) {
        frames.push_back({Context::Substitution});
        return i + 1;
      } else if (c == '`') {
        frames.push_back({Context::Backquote});
      }
      return i;
    default:
      if (c == '\\') {
        escaping = true;
      } else if (c == '\'') {
        frames.push_back({Context::Single});
      } else if (c == '"') {
        frames.push_back({Context::Double});
      } else if (c == '$' && next_paren) {
        frames.push_back({Context::Substitution});
        return i + 1;
      } else if (c == '`') {
        if (top.context == Context::Backquote) {
          frames.pop_back();
        } else {
          frames.push_back({Context::Backquote});
        }
      } else if (top.context == Context::Substitution && c == '(') {
        ++top.parentheses;
      } else if (top.context == Context::Substitution && c == ')') {
        if (top.parentheses == 0) {
          frames.pop_back();
        } else {
          --top.parentheses;
        }
      }
      return i;
  }
}

std::size_t backquote_depth(const std::vector<Frame>& frames) {
  return std::count_if(frames.begin(), frames.end(), [](const Frame& f) { return f.context == Context::Backquote; });
}

}  // namespace

std::string shell_line_text(std::string_view shell) {
  std::string text = items::trim_whitespace(shell);
  if (text.size() >= 3) {
    if (text.starts_with("-c ")) {
      // The end is trimmed already.
      text = items::trim_whitespace(std::string_view(text).substr(3));
    } else if (text.starts_with("-c\"")) {
      text = text.substr(2);
    }
  }
  if (text.size() >= 2 && ((text.front() == '"' && text.back() == '"') || (text.front() == '\'' && text.back() == '\''))) {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

sorvane::Result<std::string> expand_shell_line(std::string_view line, const CommandParameters& parameters) {
  std::string out;
  std::vector<Frame> frames{{Context::Unquoted}};
  bool escaping = false;  // the previous character was an escaping backslash
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '{') {
      const std::string* value = nullptr;
      const std::string* named = nullptr;
      std::size_t length = 0;
      for (const auto& [name, v] : parameters) {
        if ((length = placeholder_length(line, i, name)) != 0) {
          value = &v;
          named = &name;
          break;
        }
      }
      if (value) {
        if (backquote_depth(frames) > kMaxBackquoteNesting) {
          return sorvane::err("placeholder {" + *named + "} is nested in more than " +
                              std::to_string(kMaxBackquoteNesting) + " levels of backquotes");
        }
        std::string quoted = quoted_for(*value, frames);
        if (escaping && quoted != *value) out += '\n';  // "\" newline: a line continuation
        out += quoted;
        escaping = false;
        i += length - 1;
        continue;
      }
    }
    out += line[i];
    if (escaping) {
      escaping = false;
      continue;
    }
    const std::size_t last = advance(line, i, frames, escaping);
    if (last != i) out += line[last];
    i = last;
  }
  return out;
}

std::vector<std::string> parameter_names(std::string_view text) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while ((at = text.find('{', at)) != std::string_view::npos) {
    const auto close = text.find('}', at + 1);
    if (close == std::string_view::npos) break;
    if (close == at + 1) {
      ++at;
      continue;
    }
    std::string name = items::trim_whitespace(text.substr(at + 1, close - at - 1));
    while (!name.empty() && name.back() == '?') name.pop_back();
    name = items::trim_whitespace(name.substr(0, name.find(':')));
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    at = close + 1;
  }
  return names;
}

namespace {

std::vector<std::string_view> template_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  while ((at = text.find_first_not_of(kSpace, at)) != std::string_view::npos) {
    const auto end = std::min(text.find_first_of(kSpace, at), text.size());
    tokens.push_back(text.substr(at, end - at));
    at = end;
  }
  return tokens;
}

std::string without_trailing_marks(std::string text) {
  while (!text.empty() && text.back() == '?') text.pop_back();
  return text;
}

void append_template_arguments(std::string_view templ, const CommandParameters& parameters,
                               std::vector<std::string>& args) {
  std::set<std::string> used;
  for (std::string_view token : template_tokens(templ)) {
    const auto open = token.find('{');
    if (open == std::string_view::npos) continue;
    const auto close = token.find('}', open + 1);
    if (close == std::string_view::npos) continue;
    const std::string inner(token.substr(open + 1, close - open - 1));
    const bool optional = !inner.empty() && inner.back() == '?';
    const std::string stripped = without_trailing_marks(inner);
    const std::string name = items::trim_whitespace(stripped.substr(0, stripped.find(':')));
    if (name.empty() || !used.insert(name).second) continue;

    std::optional<std::string> fallback;
    if (const auto colon = inner.find(':'); colon != std::string::npos) {
      const auto second = inner.find(':', colon + 1);
      const std::string part = inner.substr(colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1);
      fallback = items::trim_whitespace(without_trailing_marks(part));
    }
    const auto given = parameters.find(name);
    const std::string chosen =
        given != parameters.end() && !blank(given->second) ? given->second : fallback.value_or(std::string());
    if (blank(chosen) && optional) continue;

    std::string arg;
    if (token.starts_with("-")) {
      arg = std::string(token);
      const std::string placeholder = "{" + inner + "}";
      for (std::size_t at = 0; (at = arg.find(placeholder, at)) != std::string::npos; at += chosen.size()) {
        arg.replace(at, placeholder.size(), chosen);
      }
    } else {
      arg = chosen;
    }
    if (!blank(arg)) args.push_back(std::move(arg));
  }
}

}  // namespace

sorvane::Result<std::vector<std::string>> run_arguments(const CommandExecution& execution,
                                                        const std::optional<CommandParameters>& parameters) {
  if (execution.mode == "shell") {
    std::string line = shell_line_text(execution.shell.value_or(""));
    if (parameters) {
      auto filled = expand_shell_line(line, *parameters);
      if (!filled) return filled.take_err();
      line = std::move(*filled);
    }
    return std::vector<std::string>{"-c", std::move(line)};
  }
  if (execution.mode == "script") {
    std::vector<std::string> args;
    if (execution.script_path) args.push_back(*execution.script_path);
    if (parameters && execution.template_) append_template_arguments(*execution.template_, *parameters, args);
    return args;
  }
  return sorvane::err("Unknown mode '" + execution.mode + "'");
}

}  // namespace custom_commands
