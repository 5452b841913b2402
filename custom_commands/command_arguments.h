#pragma once
// The argument vector of a run, from the command's execution and the
// parameter values the user gave.
//
// Placeholders stand in braces in the "shell" text or the "template":
//   {name}           the value of name
//   {name:default}   in script mode the default when the value is missing
//                    or blank (the default ends at a second ":")
//   {name?}          in script mode the argument is left out when there is
//                    neither a value nor a default
//   {name:default?}  both
//
// Shell mode fills only the names given, each placeholder of the text once
// (a value is never expanded again, whatever it holds), and leaves the
// others as written; defaults are not used. The shell line is the user's
// own and runs as written, but a value must not change the command: a value
// made only of ASCII letters, digits and _ @ % + = : , . / - goes in as it
// is, and so does an empty one; any other is quoted for where its
// placeholder stands:
//   outside quotes         one single-quoted word, each ' written '\''
//   inside "..."           a backslash before \ " $ and `
//   inside '...'           the quote closed, the single-quoted word, the
//                          quote reopened
// inside `...` (at each level) the quoted form gets a backslash before
// \ ` and $ as well, and a placeholder right after an escaping backslash
// is put after a line continuation, so that the backslash cannot reach
// into the value. Each level of backquotes doubles the backslashes a value
// needs, so a placeholder inside more than kMaxBackquoteNesting levels is
// refused rather than grown without bound.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "custom_commands/command_record.h"
#include "sorvane-common/result.h"

namespace custom_commands {

// Parameter name -> value.
using CommandParameters = std::map<std::string, std::string>;

// The shell text as it is handed to the shell: trimmed, a leading "-c "
// (with the blanks after it) or the "-c" before a double quote dropped,
// then one pair of enclosing double or single quotes dropped.
std::string shell_line_text(std::string_view shell);

inline constexpr std::size_t kMaxBackquoteNesting = 8;

// The shell line with the given parameters' placeholders filled, quoted as
// above. Fails with "placeholder {<name>} is nested in more than 8 levels of
// backquotes" for a placeholder that is.
sorvane::Result<std::string> expand_shell_line(std::string_view line, const CommandParameters& parameters);

// The arguments after the program: shell mode "-c" and the filled line;
// script mode the script path (when there is one) and the template's
// arguments (only with a parameter set). Fails with "Unknown mode '<mode>'"
// for any other mode, and as expand_shell_line does.
sorvane::Result<std::vector<std::string>> run_arguments(const CommandExecution& execution,
                                                        const std::optional<CommandParameters>& parameters);

// The distinct parameter names of a command text, as the editor counts
// them: every "{...}" with something inside, the name trimmed, stripped of
// trailing "?", cut at its first ":" and trimmed again; empty names ignored.
std::vector<std::string> parameter_names(std::string_view text);

}  // namespace custom_commands
