/*
 * Answers the permission commands and finds a display name for the machine. The status commands
 * query the permissions program and send the result as finished JSON text, while a permission
 * request starts the program without waiting for it. The device name comes from a chain of sources
 * that all go through the same name check, and the first usable one ends the search.
 * bind_permission_commands ties the handlers to their argument types.
 */
#include "permissions/permission_commands.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "permissions/permission_status.h"
#include "commands/commands.h"
#include "platform/program_folder.h"
#include "platform/process.h"
#include "sorvane-common/debug_text.h"

namespace permissions {

void get_macos_permissions_status(commands::CommandRequest request) {
  const auto permissions = permissions::query_permission_status({});
  // Replying uses the request up, hence the move; it must not be touched afterwards.
  std::move(request).resolve_json_text(permissions::serialize_permission_status(permissions));
}

void get_macos_permissions_status_with_omit(commands::CommandRequest request,
                                            const commands::args::GetMacosPermissionsStatusWithOmit& args) {
  const auto permissions = permissions::query_permission_status(args.omit);
  std::move(request).resolve_json_text(permissions::serialize_permission_status(permissions));
}

platform::Command permission_request_command(const std::string& permission) {
  auto program = platform::program_path(kAccessProbeProgram);
  // When the program's path cannot be found, the bare name stands in, so the caller still has a
  // command to try.
  return {program ? program->string() : std::string(kAccessProbeProgram), {"--feature", permission}};
}

commands::Null request_macos_permission(const commands::args::RequestMacosPermission& args) {
  // Not awaited: the child is reaped when it ends. One that cannot start is
  // ignored.
  (void)platform::start_program(permission_request_command(args.mac_permission),
                                platform::StartOptions{platform::Stdio::Null, platform::Stdio::Null});
  return {};
}

namespace {

constexpr std::string_view kSpace = " \t\n\r\f\v";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // Both positions are inclusive, hence the + 1: for " ab " they are 1 and 2, which gives a length
  // of 2.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Bytes outside A to Z pass through unchanged, so UTF-8 text stays intact and the locale plays no
// part.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

// `text` trimmed when it can stand as a name: non-empty, UTF-8, no control
// characters.
std::optional<std::string> usable_name(std::string_view text) {
  // Trimming comes first so that the line break ending a file or a command's output is not refused
  // as a control character.
  text = trimmed(text);
  if (text.empty() || !sorvane::is_valid_utf8(text)) return std::nullopt;
  // The byte is unsigned because values from 0x80 up would be negative in a signed char, fall
  // below 0x20 and rule out names with non-ASCII letters.
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  return std::string(text);
}

// The whole of a small file; none when it cannot be read.
std::optional<std::string> read_small_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[4096];
  // The last read can fill part of the buffer and still report failure; gcount keeps the loop
  // going for those bytes, and the next read gets none and ends it.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, std::size_t(in.gcount()));
    // Exactly 65536 bytes still pass; anything longer counts as unreadable and is not cut short.
    if (text.size() > 64 * 1024) return std::nullopt;
  }
  // Reaching the end sets eof and fail but not bad, so this catches real read errors and keeps a
  // partial text from being returned.
  if (in.bad()) return std::nullopt;
  return text;
}

// PRETTY_HOSTNAME of an environment-style file: the value unquoted (single
// or double quotes; a backslash inside double quotes or bare keeps the
// character after it).
std::optional<std::string> pretty_hostname_of(std::string_view machine_info) {
  constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
  std::optional<std::string> found;
  while (!machine_info.empty()) {
    const auto end = machine_info.find('\n');
    // On a last line without a line break end is npos, and substr then takes the rest of the text.
    std::string_view line = trimmed(machine_info.substr(0, end));
    machine_info = end == std::string_view::npos ? std::string_view{} : machine_info.substr(end + 1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    std::string value;
    char quote = 0;
    // Quote marks switch the mode and are dropped: "Lab's \"PC\"" gives Lab's "PC". Inside single
    // quotes a backslash is an ordinary character, and one at the very end of the line is kept.
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quote == '\'') {
        if (c == '\'')
          quote = 0;
        else
          value += c;
      } else if (c == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (c == '"') {
        quote = quote ? 0 : '"';
      } else if (c == '\'' && !quote) {
        quote = '\'';
      } else {
        value += c;
      }
    }
    found = std::move(value);  // the last assignment counts
  }
  return found;
}

}  // namespace

bool is_placeholder_product_name(std::string_view name) {
  // clang-format off
  static constexpr std::string_view kPlaceholders[] = {
      "to be filled by o.e.m.", "to be filled by oem", "system product name", "default string",
      "not applicable",         "not specified",       "not available",       "none",
      "unknown",                "oem",                 "o.e.m.",              "system name",
      "product name",           "type1productconfigid", "invalid",            "all series",
      "123456789",              "0123456789",          "x.x",                 "n/a",
  };
  // clang-format on
  const auto text = lower_ascii(trimmed(name));
  // The table is in lower case and text is already trimmed and lowered, so plain equality ignores
  // case and outer blanks.
  for (const auto placeholder : kPlaceholders) {
    if (text == placeholder) return true;
  }
  // Catches wordings the table does not list, such as "To be filled by manufacturer".
  return text.starts_with("to be filled");
}

std::string device_retail_name(const DeviceNameSources& sources) {
  if (auto text = read_small_file(sources.product_name_file)) {
    // The placeholder check applies to the firmware's name alone; the same words in a host name
    // are accepted.
    if (auto name = usable_name(*text); name && !is_placeholder_product_name(*name)) return *name;
  }
  if (sources.pretty_hostname_command) {
    auto run = platform::run_program(*sources.pretty_hostname_command,
                                     platform::RunOptions{{}, std::chrono::seconds(2), 4096});
    // A command that could not be run or ended in failure is passed over without a look at its
    // output. Blank output after success yields no usable name, so the search goes on to the file.
    if (run && run->status.success()) {
      if (auto name = usable_name(run->out)) return *name;
    }
  }
  if (auto text = read_small_file(sources.machine_info_file)) {
    if (auto pretty = pretty_hostname_of(*text)) {
      if (auto name = usable_name(*pretty)) return *name;
    }
  }
  if (auto text = read_small_file(sources.hostname_file)) {
    // Compared in lower case, so "Localhost" is passed over too.
    if (auto name = usable_name(*text); name && lower_ascii(*name) != "localhost") return *name;
  }
  return kUnnamedDevice;
}

std::string get_device_retail_name() { return device_retail_name(); }

// The first two handlers return their reply, while the status handlers take the request and answer
// it themselves; bind accepts both forms.
void bind_permission_commands(commands::CommandRegistry& registry) {
  registry.bind<commands::args::RequestMacosPermission>(request_macos_permission);
  registry.bind<commands::args::GetDeviceRetailName>(get_device_retail_name);
  registry.bind<commands::args::GetMacosPermissionsStatus>(get_macos_permissions_status);
  registry.bind<commands::args::GetMacosPermissionsStatusWithOmit>(get_macos_permissions_status_with_omit);
}

}  // namespace permissions
