/*
 * Answers the two commands that read and replace the ignore file. Both resolve the path afresh on
 * each call and turn a failure into an error reply, and both go through read_text, the save only
 * to decide whether a write is needed.
 */
#include "files/ignore_file_commands.h"

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "items/items.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "runtime/error_reply.h"

namespace files {
namespace {

constexpr const char* kLocateFailed = "Failed to locate vantrel ignore file: ";
constexpr const char* kSaveFailed = "Failed to save vantrel ignore file: ";

// The whole file as UTF-8 text; empty when it is missing, unreadable or not
// UTF-8.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto text = std::move(bytes).str();
  // The lossy conversion replaces invalid bytes, so its result equals the input only for valid
  // UTF-8; a byte such as 0xff makes the two differ.
  if (items::utf8_lossy(text) != text) return {};
  return text;
}

}  // namespace

sorvane::Result<std::filesystem::path> vantrel_ignore_path() {
  return platform::paths().resolve(platform::Folder::AppData, "vantrel_ignore.txt");
}

commands::args::LoadVantrelIgnoreFile::Reply load_vantrel_ignore_file() {
  auto path = vantrel_ignore_path();
  if (!path) return commands::error_reply(kLocateFailed + path.error());
  return commands::replies::LoadVantrelIgnoreFileReply{.content = read_text(*path)};
}

commands::args::SaveVantrelIgnoreFile::Reply save_vantrel_ignore_file(const std::string& content) {
  auto path = vantrel_ignore_path();
  if (!path) return commands::error_reply(kLocateFailed + path.error());
  // Only the incoming text is trimmed: "a\n" sent over a stored "a" skips the write, "a\n" sent
  // over a stored "a\n" does not. A missing file reads as empty, so blank text sent then creates
  // no file.
  if (items::trim_whitespace(content) != read_text(*path)) {
    if (auto written = platform::write_file_atomically(*path, content); !written) {
      return commands::error_reply(kSaveFailed + written.error());
    }
  }
  return commands::Success{};
}

void bind_ignore_file_commands(commands::CommandRegistry& registry) {
  registry.bind<commands::args::LoadVantrelIgnoreFile>([] { return load_vantrel_ignore_file(); });
  registry.bind<commands::args::SaveVantrelIgnoreFile>(
      [](commands::args::SaveVantrelIgnoreFile args) { return save_vantrel_ignore_file(args.content); });
}

}  // namespace files
