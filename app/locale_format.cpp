/*
 * Gets the number separators from a helper program's JSON output. Running it and checking the
 * encoding come first, and a failure there ends the program; the text then goes to the parser,
 * where a failure only costs the locale's values and leaves the defaults.
 */
#include "app/locale_format.h"

#include "platform/process.h"
#include "platform/program_stop.h"
#include "sorvane-common/debug_text.h"
#include "sorvane-common/json.h"

namespace app {

LocaleFormat locale_format_from_output(std::string_view output, std::ostream& out) {
  LocaleFormat format;
  auto value = sorvane::parse_value(output);
  if (!value) {
    out << "ERR could not get system locale data -- " << value.error() << std::endl;
    return format;
  }
  // Valid JSON of another kind, such as an array, gives the defaults without an error line. Each
  // member is judged alone: a decimal_point of 44 with a grouping of " " yields "." and " ".
  if (value->is_object()) {
    if (auto it = value->find("decimal_point"); it != value->end() && it->is_string()) {
      format.decimal_point = it->get<std::string>();
    }
    if (auto it = value->find("grouping"); it != value->end() && it->is_string()) {
      format.grouping = it->get<std::string>();
    }
  }
  return format;
}

LocaleFormat read_locale_format(const std::filesystem::path& resource_dir, std::ostream& out) {
  // The path, never a shell line: the folder's name cannot change what runs.
  auto run = platform::run_program({(resource_dir / kLocaleProgram).string(), {}});
  if (!run) platform::stop_program("ERR failed to get macOS locale settings: " + run.error());
  if (!sorvane::is_valid_utf8(run->out)) platform::stop_program("ERR not valid utf8 from get locale request");
  return locale_format_from_output(run->out, out);
}

}  // namespace app
