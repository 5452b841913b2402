/*
 * Gathers facts about the machine in two ways. One runs a fixed shell line and turns its output
 * into JSON by line position, passing from the run, through the failure and encoding checks, to
 * the line splitter. The other reads the os-release files directly for the version alone, with no
 * shell.
 */
#include "app/machine_info.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/program_stop.h"
#include "sorvane-common/debug_text.h"

namespace app {

// Each of the four commands prints exactly one line, empty when its source
// is missing, so the lines keep their places.
const char* const kMachineInfoCommand =
    "echo \"$(cat /sys/class/dmi/id/product_name 2>/dev/null)\""
    " && echo \"$(sed -n 's/^VERSION_ID=//p' /etc/os-release 2>/dev/null | tr -d '\\\"')\""
    " && echo \"$(awk -F': *' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null)\""
    " && echo \"$(awk '/^MemTotal:/ {print int($2 / 1048576)}' /proc/meminfo 2>/dev/null)\"";

namespace {

// Text of nothing but blanks gives an empty string. For " 12\r" the first kept position is 1 and
// the last is 2, so two characters are copied.
std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

nlohmann::json machine_info_from_output(std::string_view output) {
  std::vector<std::string> lines;
  // Blank lines inside the output are kept, since position decides the meaning: "\n12\n\n8\n"
  // gives four lines, the first and third empty. A final line break adds no extra line.
  while (!output.empty()) {
    auto end = output.find('\n');
    std::string_view line = output.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // Needed to end the loop on an unfinished last line: npos + 1 wraps to 0, so nothing would be
    // removed and the same line would be read forever.
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  auto line = [&](std::size_t i) -> nlohmann::json {
    if (i >= lines.size() || lines[i].empty()) return nullptr;
    return lines[i];
  };
  return {{"os_name", nullptr},
          {"model_name", line(0)},
          {"os_version", line(1)},
          {"processor", line(2)},
          {"memory", line(3)}};
}

nlohmann::json machine_info_from_run(const sorvane::Result<platform::Output>& run, std::ostream& out) {
  if (!run) {
    out << "ERR failed to get Mac info -- " << run.error() << std::endl;
    return {{"success", false}, {"message", run.error()}};
  }
  // Checked before the JSON is built, because nlohmann's dump throws by default on strings that
  // are not UTF-8.
  if (!sorvane::is_valid_utf8(run->out)) platform::stop_program("GET_MAC_INFO_FAILED");
  return machine_info_from_output(run->out);
}

nlohmann::json collect_machine_info(std::ostream& out) {
  return machine_info_from_run(platform::run_program({"sh", {"-c", kMachineInfoCommand}}), out);
}

std::string system_version_from(std::string_view os_release) {
  std::istringstream in{std::string(os_release)};
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VERSION_ID=", 0) != 0) continue;
    // 11 is the length of "VERSION_ID=".
    std::string value = trimmed(line.substr(11));
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    // With "12" in quotes, four characters, the two in the middle remain.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // An empty value does not end the search; a later VERSION_ID line may still supply one.
    if (!value.empty()) return sorvane::lossy_utf8(value);
  }
  return "unknown";
}

std::string system_version() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    return system_version_from(text.str());
  }
  return "unknown";
}

}  // namespace app
