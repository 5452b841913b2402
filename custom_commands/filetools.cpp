/*
 * Keeps one JSON value in a file and treats the two directions differently: reading turns problems
 * into an empty object, while writing reports them in its reply. Both print the problem, and
 * neither lets a failed result out to the caller.
 */
#include "custom_commands/filetools.h"

#include <iostream>
#include <string>
#include <system_error>

#include "custom_commands/command_context.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "sorvane-common/json.h"

namespace custom_commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The prefix goes only to standard error; the reply carries the bare error.
json tool_failure(const std::string& what, const std::string& error) {
  std::cerr << what << error << std::endl;
  return {{"success", false}, {"message", error}};
}

}  // namespace

fs::path filetools_json_path() {
  if (auto data = platform::paths().app_data_dir()) return *data / "filetools.json";
  return fs::path(".") / "filetools.json";
}

json read_filetools(const fs::path& path) {
  // Separates an absent file, which is normal and stays silent, from one that exists but cannot be
  // read.
  bool missing = false;
  auto text = read_file_text(path, &missing);
  if (!text) {
    if (!missing) std::cerr << "Failed to read filetools.json: " << text.error() << std::endl;
    return json::object();
  }
  auto value = sorvane::parse_value(*text);
  if (!value) {
    std::cerr << "Failed to parse filetools.json: " << value.error() << std::endl;
    return json::object();
  }
  return std::move(*value);
}

json write_filetools(const json& data, const fs::path& path) {
  std::error_code ec;
  // A bare file name has no parent, so nothing is created for it.
  if (path.has_parent_path() && !fs::is_directory(path.parent_path(), ec)) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return tool_failure("Failed to create appdata dir: ", ec.message());
  }
  // Serializing comes before the write, so a value that cannot become text leaves the stored file
  // untouched.
  auto text = pretty_json_text(data);
  if (!text) return tool_failure("Failed to serialize filetools data: ", text.error());
  if (auto written = platform::write_file_atomically(path, *text); !written) {
    return tool_failure("Failed to write filetools.json: ", written.error());
  }
  return {{"success", true}};
}

}  // namespace custom_commands
