#pragma once
// The user locale's number format, from the program "locale" in the resource
// folder (run without arguments; it prints one JSON object). Only its text
// members "decimal_point" and "grouping" are read; a member that is missing
// or not a text keeps the default ("." and ",").
//
//   program cannot be started   the program stops: "ERR failed to get macOS
//                               locale settings: <error>"
//   output not UTF-8            the program stops: "ERR not valid utf8 from
//                               get locale request"
//   output not JSON             "ERR could not get system locale data --
//                               <error>" on standard output; the defaults
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>

namespace app {

inline constexpr const char* kLocaleProgram = "locale";

struct LocaleFormat {
  std::string decimal_point = ".";
  std::string grouping = ",";
  bool operator==(const LocaleFormat&) const = default;
};

// Runs the program from `resource_dir` and reads its output.
LocaleFormat read_locale_format(const std::filesystem::path& resource_dir, std::ostream& out = std::cout);

// Reads the program's output (valid UTF-8).
LocaleFormat locale_format_from_output(std::string_view output, std::ostream& out);

}  // namespace app
