// The filling of a custom command's shell line: a template and a value (the
// input split at its first zero byte; no zero byte: the whole input is the
// template, the value empty). Whatever the two hold, the value never changes
// what the shell parses: the filled line is the same as with a plain value
// ("0"), and the value reaches the shell only as an argument. The one
// place a value stands as text is the body of a here-document whose
// delimiter is quoted, where nothing is parsed; there a value must hold no
// line break, so the body keeps its lines (and one that would end it is
// refused). A refusal is only ever one of the named ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "custom_commands/command_arguments.h"

namespace cc = custom_commands;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string_view line = input.substr(0, split);
  const std::string value = split == std::string_view::npos ? std::string() : std::string(input.substr(split + 1));

  const auto filled = cc::expand_shell_line(line, {{"v", value}});
  if (!filled) {
    if (!filled.error().starts_with("the value of {v} ")) std::abort();
    return 0;
  }
  // Only the given name is ever a parameter, at most once.
  if (filled->values.size() > 1 || (filled->values.size() == 1 && filled->values[0] != value)) std::abort();

  const auto plain = cc::expand_shell_line(line, {{"v", "0"}});
  if (!plain) {
    // "0" is refused only where every value is: a quoted here-document's
    // line that it would end.
    if (!plain.error().starts_with("the value of {v} would end")) std::abort();
    return 0;
  }
  if (filled->line == plain->line) return 0;
  // Text differs only inside a quoted here-document: the value is there as
  // text, with no line break, so both lines have the same lines.
  if (value.find('\n') != std::string::npos) std::abort();
  if (std::count(filled->line.begin(), filled->line.end(), '\n') !=
      std::count(plain->line.begin(), plain->line.end(), '\n')) {
    std::abort();
  }
  if (filled->values.size() != plain->values.size()) std::abort();
  return 0;
}
