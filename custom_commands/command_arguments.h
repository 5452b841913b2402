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
// own and runs as written, but a value must not change the command: no
// value is written into the line. Each placeholder becomes a reference to
// an environment variable of the run (the first name used is
// VANTREL_VALUE_1, and so on; variables rather than $1, which a function
// of the line or its "set --" would shadow), which holds the value. The
// reference (shown for VANTREL_VALUE_1 as V) fits where the placeholder
// stands:
//   a command's words, $( ), ` `    "${V}"
//   inside "...", a here-document,  ${V}
//   arithmetic
//   inside '...'                    '"${V}"' (the quote closed and reopened)
//   a comment                       left as written (the shell reads none of it)
//   a here-document whose delimiter the value as text (nothing there is
//   is quoted                       expanded); refused when the value holds
//                                   a line break or would end the body
// "${name}" counts as the placeholder {name}. Where the shell evaluates a
// value as arithmetic ($(( )), (( )), a subscript or offset inside ${ },
// an operand of -eq and its kin inside [[ ]]), bash would run commands
// written in it: there a value must be a whole number, else the run is
// refused. A placeholder right after an escaping backslash is put after a
// line continuation, so that the backslash cannot reach into the
// reference. The line is read for a POSIX shell (dash, bash and their kin).
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The environment variable that holds the value of the index-th name used
// (from 1): "VANTREL_VALUE_<index>".
std::string value_variable(std::size_t index);

// The shell line with the given parameters' placeholders replaced by
// references, and the values of VANTREL_VALUE_1, _2, ... in order.
struct ExpandedShellLine {
  std::string line;
  std::vector<std::string> values;
};

// Fails, naming the placeholder, where a value cannot stand (see above).
sorvane::Result<ExpandedShellLine> expand_shell_line(std::string_view line, const CommandParameters& parameters);

// What a run starts the program with.
struct RunInvocation {
  std::vector<std::string> args;                         // after the program
  std::vector<std::pair<std::string, std::string>> env;  // set on top of ours
};

// The arguments after the program: shell mode "-c" and the line, with the
// values used in the run's environment; script
// mode the script path (when there is one) and the template's
// arguments (only with a parameter set). Fails with "Unknown mode '<mode>'"
// for any other mode, and as expand_shell_line does.
sorvane::Result<RunInvocation> run_arguments(const CommandExecution& execution,
                                             const std::optional<CommandParameters>& parameters);

// The distinct parameter names of a command text, as the editor counts
// them: every "{...}" with something inside, the name trimmed, stripped of
// trailing "?", cut at its first ":" and trimmed again; empty names ignored.
std::vector<std::string> parameter_names(std::string_view text);

}  // namespace custom_commands
