/*
 * Supplies the command operations with their link to the running program and with the file, path
 * and JSON helpers they share. A read goes from the commands folder and an id through
 * command_folder to a path, and from there through read_file_text to the text. Failures come back
 * as a value holding the reason.
 */
#include "custom_commands/command_context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "custom_commands/unique_id.h"
#include "platform/os_error.h"
#include "sorvane-common/debug_text.h"
#include "sorvane-common/json.h"
#include "platform/paths.h"
#include "runtime/app_handle_cell.h"

namespace custom_commands {

CommandContext& program_context() {
  // Built on the first call and never destroyed, so the reference stays valid even for code that
  // runs during exit.
  static auto* context = new CommandContext{
      .app = [] { return runtime::app_handle(); },
      .commands_dir = [] { return platform::paths().resolve(platform::Folder::AppData, "commands"); },
      .now = [] { return std::chrono::system_clock::now(); },
      .new_id = [] { return new_unique_id(); },
      .cells = &items::item_index_cells(),
      .realms = {},
  };
  return *context;
}

std::optional<std::filesystem::path> command_folder(const std::filesystem::path& commands_dir, std::string_view id) {
  // Joining "/etc" would replace commands_dir altogether, and a NUL would end the path early at
  // open, so that "c1\0x" would reach c1.
  if (id.empty() || id == "." || id == ".." || id.find('/') != std::string_view::npos ||
      id.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return commands_dir / std::string(id);
}

sorvane::Result<std::string> read_file_text(const std::filesystem::path& path, bool* missing) {
  if (missing) *missing = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT;
    return sorvane::err(platform::os_error_text(errno));
  }
  std::string text;
  struct stat info {};
  // The size is only a hint for the allocation: the loop reads until read returns 0, so a file
  // that has grown meanwhile is still read to its end.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return sorvane::err(platform::os_error_text(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::string path_text(const std::filesystem::path& path) { return items::utf8_lossy(path.native()); }

sorvane::Result<std::string> pretty_json_text(const nlohmann::json& value) {
  std::string text = sorvane::write_json_pretty(value);
  if (!sorvane::is_valid_utf8(text)) return sorvane::err(std::string("invalid UTF-8 in a string"));
  return text;
}

}  // namespace custom_commands
