/*
 * Brings the user's custom commands and the superlinks into the item index at start-up, then sets
 * off the browser and contact indexing that the settings ask for. The stages run in order: missing
 * fields or writer, a false result from the superlinks or unreadable settings end the run, and
 * what was done before stays done. A command that cannot be added, or a failed commit of the
 * commands, does not stop it.
 */
#include "items/startup_indexing.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <utility>

#include "application_settings/application_settings.h"
#include "items/name_derivations.h"
#include "items/superlink_docs.h"
#include "runtime/thread_start.h"
#include "sorvane-common/base64.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

using nlohmann::json;

// A single path component that stays inside its folder.
bool plain_file_name(std::string_view name) {
  // Two dots in a row are refused anywhere in the name, so "a..b.png" fails as well as "..".
  return !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The icon's bytes in Base64 without padding; none when there is no icon or
// it cannot be read.
std::optional<std::string> command_icon(const CustomCommand& command,
                                        const std::optional<std::filesystem::path>& commands_dir) {
  // The id and the icon name both become path components below commands_dir, so both are checked.
  if (!command.icon || !commands_dir || !plain_file_name(*command.icon) || !plain_file_name(command.id)) {
    return std::nullopt;
  }
  std::ifstream in(*commands_dir / command.id / *command.icon, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  // The single byte "a" encodes to "YQ==" and is returned as "YQ".
  std::string text = sorvane::base64_encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

}  // namespace

sorvane::DefaultDocument command_document(const SearchFields& f, const CustomCommand& command,
                                          const sorvane::Result<json>& execution,
                                          const std::optional<std::filesystem::path>& commands_dir) {
  // The finder matches the lower-cased query against the raw name fields:
  // they hold the lower-cased name, as the command's save writes them.
  const std::string lower = lower_cased(command.name);
  sorvane::DefaultDocument doc;
  doc.add_text(f.id, command.id);
  // Counts the bytes of the name as given, not its characters: "Café" with a precomposed é is 5 in
  // UTF-8.
  doc.add_i64(f.name_length, static_cast<std::int64_t>(command.name.size()));
  doc.add_text(f.name_raw, lower);
  doc.add_text(f.abbrev, remove_whitespace(lower));
  doc.add_text(f.name, command.name);
  doc.add_text(f.kind, "Command");
  doc.add_i64(f.usage, 3);
  for (const auto& suffix : name_word_suffixes(lower)) doc.add_text(f.words, suffix);
  if (auto icon = command_icon(command, commands_dir)) doc.add_text(f.icon, *icon);
  doc.add_text(f.type, command.description ? *command.description : std::string("Custom Command"));
  // A command whose execution could not be serialized is still indexed, with an empty object here.
  doc.add_field_value(f.execution, sorvane::json_value_to_document_value(doc, execution ? *execution : json::object()));
  doc.add_text(f.origin, "user");
  return doc;
}

void index_superlinks_and_commands(const StartupIndexing& task) {
  const std::vector<CustomCommand> commands = task.all_custom_commands();
  const SearchFields* fields = task.cells.search_fields();
  IndexWriterCell* writer = task.cells.index_writer();
  if (!fields || !writer) {
    std::cerr << "[items] start-up indexing: " << (fields ? kIndexWriterMissing : kSearchFieldsMissing) << '\n';
    return;
  }
  {
    const auto commands_dir = task.commands_dir();
    // Held across all the adds and the commit, and released before index_superlinks works on the
    // same cells.
    std::lock_guard hold(writer->lock);
    for (const auto& command : commands) {
      auto added = writer->writer.add_document(
          command_document(*fields, command, task.serialize_command_execution(command), commands_dir));
      if (!added) std::cerr << "ADD_CCOMMAND_ERR: " << added.error().display() << '\n';
    }
    // A failed commit leaves the commands to the next commit.
    (void)writer->writer.commit();
  }

  if (!index_superlinks(task.main_db, task.cells)) return;

  // Copied out of the settings so that the read result is gone before any indexing starts.
  bool any_browser = false, contacts = false;
  {
    auto settings = task.settings.read();
    if (!settings) {
      std::cerr << "[items] start-up indexing: " << application_settings::describe(settings.error()) << '\n';
      return;
    }
    const auto& s = **settings;
    for (bool on : {s.safari, s.chrome, s.opera, s.brave, s.edge, s.firefox, s.vivaldi, s.orion, s.helium, s.zen}) {
      any_browser = any_browser || on;
    }
    contacts = s.contactsEnabled && s.onboardingComplete;
  }
  // One thread serves the browsers together, so a single one switched on is enough to start it.
  // Contacts are started from the calling thread.
  if (any_browser) runtime::spawn_thread({}, task.reindex_browsers);
  if (contacts) task.index_contacts();
}

}  // namespace items
