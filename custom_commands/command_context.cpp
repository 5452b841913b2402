#include "custom_commands/command_context.h"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>

#include "custom_commands/unique_id.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "runtime/app_handle_cell.h"

namespace custom_commands {
namespace {

void not_available(std::string_view name) { std::cerr << "[custom_commands] " << name << " is not available yet\n"; }

}  // namespace

RealmUpkeep realm_upkeep_stand_in() {
  return RealmUpkeep{
      .auto_add_item_to_flagged_realms = [](const RealmItemValues&) { not_available("auto_add_item_to_flagged_realms"); },
      .update_item_in_realms = [](const std::string&, const std::string&) { not_available("update_item_in_realms"); },
      .remove_item_from_all_realms = [](const std::string&,
                                        const std::string&) { not_available("remove_item_from_all_realms"); },
  };
}

CommandContext& program_context() {
  static auto* context = new CommandContext{
      .app = [] { return runtime::app_handle(); },
      .commands_dir = [] { return platform::paths().resolve(platform::Folder::AppData, "commands"); },
      .now = [] { return std::chrono::system_clock::now(); },
      .new_id = [] { return new_unique_id(); },
      .cells = &items::item_index_cells(),
      .realms = realm_upkeep_stand_in(),
  };
  return *context;
}

std::optional<std::filesystem::path> command_folder(const std::filesystem::path& commands_dir, std::string_view id) {
  if (id.empty() || id == "." || id == ".." || id.find('/') != std::string_view::npos ||
      id.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return commands_dir / std::string(id);
}

sorvane::Result<std::string> read_file_text(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return sorvane::err(errno ? platform::os_error_text(errno) : std::string("cannot open the file"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return sorvane::err(std::string("cannot read the file"));
  return text;
}

std::string path_text(const std::filesystem::path& path) { return items::utf8_lossy(path.native()); }

}  // namespace custom_commands
