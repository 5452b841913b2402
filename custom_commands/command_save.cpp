/*
 * Turns the editor's form into a command on disk, changes one, or removes it. Control runs in one
 * direction: the form or id is checked, the command's folder is changed, then the item index, then
 * the realms. The record command.json decides the outcome: if it cannot be written the reply is a
 * failure, while an index error after that is printed and the reply still reports success. The
 * index handles come from the CommandContext and may not be filled yet, so they are tested before
 * use. Index changes and their commit happen under the writer's lock, and where both locks are
 * held the writer's is taken first.
 */
#include "custom_commands/command_save.h"

#include <iostream>
#include <mutex>
#include <shared_mutex>

#include "custom_commands/command_arguments.h"
#include "custom_commands/command_listing.h"
#include "custom_commands/command_record.h"
#include "items/items.h"
#include "platform/atomic_file.h"
#include "platform/image_shrink.h"
#include "sorvane-common/base64.h"
#include "sorvane/sorvane.h"

namespace custom_commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Longest side of a stored icon in pixels: a 300 by 200 picture becomes 128 by 85, since 200 * 128
// / 300 is 85.3.
constexpr int kIconSide = 128;

bool is_blank(std::string_view text) { return items::trim_whitespace(text).empty(); }

// The member `key` of `object` when `object` is an object that has it.
const json* member(const json& object, const char* key) {
  // The form can be any JSON value. An array or a text is treated as an object without members, so
  // callers report the first required key instead of throwing.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // A member that is present but null gives a non-null pointer to a JSON null; update relies on
  // this to tell "clear it" from "not given". The pointer refers into `object`, so it must not
  // outlive it.
  return it == object.end() ? nullptr : &*it;
}

// A member of another type reads the same as an absent one. Callers that must refuse a wrong type
// use member() and test the type themselves.
const std::string* string_member_ptr(const json& object, const char* key) {
  const json* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A non-blank text member, trimmed.
std::optional<std::string> trimmed_member(const json& object, const char* key) {
  const std::string* text = string_member_ptr(object, key);
  if (!text || is_blank(*text)) return std::nullopt;
  return items::trim_whitespace(*text);
}

// Keeps the key in the record with a null value when there is no text, rather than leaving the key
// out.
json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// A command without text has no parameters and passes. Names count once however often they occur:
// "{a} {b} {c} {a:x}" gives three and passes, "{a}{b}{c}{d}" gives four and does not.
bool too_many_parameters(const std::optional<std::string>& command_text) {
  return command_text && parameter_names(*command_text).size() > 3;
}

// What the command's document is made of.
struct DocumentValues {
  std::string id;
  std::string name;
  // Filled with the command's description, not with its mode or kind.
  std::string type;
  // The full path of the icon inside the command's folder, unlike the record, which holds just the
  // file name.
  std::optional<fs::path> icon_path;
  std::optional<std::string> template_;
  json execution;
};

// Create and update both build their document here, so a command is searchable in the same way
// whichever wrote it. For "Deploy Site" the name is stored as written, name_raw is "deploy site",
// abbrev is "deploysite" and words holds "site".
sorvane::DefaultDocument custom_command_document(const items::SearchFields& f, const DocumentValues& v) {
  sorvane::DefaultDocument doc;
  const std::string lower = items::lower_cased(v.name);
  sorvane::document_add_text(doc, f.id, v.id);
  sorvane::document_add_text(doc, f.name, v.name);
  sorvane::document_add_text(doc, f.name_raw, lower);
  sorvane::document_add_text(doc, f.abbrev, items::lower_cased(items::remove_whitespace(v.name)));
  // The item schema's integers are signed 64-bit values.
  sorvane::document_add_u64(doc, f.name_length, static_cast<std::int64_t>(v.name.size()));
  sorvane::document_add_text(doc, f.kind, "Command");
  sorvane::document_add_u64(doc, f.usage, 3);
  for (const auto& suffix : items::name_word_suffixes(lower)) sorvane::document_add_text(doc, f.words, suffix);
  // The path must come through the UTF-8 conversion unchanged. One with invalid bytes would be
  // altered by it and name another file, so the document then gets no icon field.
  if (v.icon_path && items::utf8_lossy(v.icon_path->native()) == v.icon_path->native()) {
    // Stored without the "=" padding: a 20-byte path encodes to 28 characters, one of them
    // padding, and 27 are kept. Whoever compares or decodes the field must allow for that.
    std::string encoded = sorvane::base64_encode(v.icon_path->native());
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    sorvane::document_add_text(doc, f.icon, encoded);
  }
  if (v.template_) sorvane::document_add_text(doc, f.template_, *v.template_);
  sorvane::document_add_value(doc, f.execution, v.execution);
  sorvane::document_add_text(doc, f.type, v.type);
  sorvane::document_add_text(doc, f.origin, "user");
  return doc;
}

// Makes committed changes visible to searches, so it has to run after the commit. It does nothing
// while no reader is published, and the result of the reload is dropped.
void reload_reader(const items::ItemIndexCells& cells) {
  if (auto* reader = cells.search_reader()) {
    std::unique_lock hold(reader->lock);
    (void)reader->reader.reload();
  }
}

// Removes every "icon.<something>" file of the folder but `keep`.
void remove_icon_files(const fs::path& folder, const std::string& keep = {}) {
  // With an error code the iterator does not throw. A folder that cannot be opened sets `ec`, and
  // the loop is not entered.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    // The length test asks for at least one character after "icon.", which is five long. An empty
    // `keep` equals no such name, so the default removes all icon files. A copy in progress, named
    // ".new-icon.png", does not match.
    if (name.size() > 5 && name.starts_with("icon.") && name != keep) {
      // A code of its own, because the loop stops when `ec` is set: one file that cannot be
      // removed must not keep the others from being tried.
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// Compares the paths element by element without asking the file system, so doubled slashes make no
// difference but ".." and symbolic links are not resolved. An own icon spelled in such a way is
// just copied again.
bool same_folder(const fs::path& a, const fs::path& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

}  // namespace

std::string icon_file_name(const fs::path& source) {
  const std::string ext = source.extension().native();
  // The extension includes its dot: "logo.JPG" gives ".JPG" and so "icon.JPG", while "noext" gives
  // "" and "name." gives ".", both too short. The UTF-8 test matters because the name goes into
  // the JSON record.
  if (ext.size() <= 1 || items::utf8_lossy(ext) != ext) return "icon.png";
  return "icon" + ext;
}

sorvane::Result<void> resize_command_icon(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return sorvane::err("Failed to copy icon: " + ec.message());
  // Works on the copy, so the user's own picture is not changed. A failure here is not passed on:
  // a file the loader cannot read is still kept as the icon.
  if (auto shrunk = platform::shrink_image_file(target, kIconSide); !shrunk) {
    std::cout << "SIPS_RESIZE_WARN: " << shrunk.error() << std::endl;
  }
  return sorvane::ok();
}

json create_custom_command_impl(const json& form, const CommandContext& context) {
  if (!context.app()) return failure("App handle not available");
  auto dir = context.commands_dir();
  if (!dir) {
    std::cout << "CCOMMAND_ERR_1: Failed to resolve commands dir: " << dir.error() << std::endl;
    return failure("Failed to resolve commands directory");
  }
  std::error_code ec;
  // An existing folder is no error here. This runs before the form is checked, so even a refused
  // form can leave the commands folder itself behind.
  fs::create_directories(*dir, ec);
  if (ec) {
    std::cout << "CCOMMAND_ERR_2: Failed to create commands dir: " << ec.message() << std::endl;
    return failure("Failed to create commands directory");
  }

  // From here to the new id nothing is written, so a refused form leaves no command folder and
  // uses up no id.
  const auto name = trimmed_member(form, "name");
  if (!name) return failure("Command name is required");
  const json* execution = member(form, "execution");
  if (!execution) return failure("Execution config is required");
  const auto program = trimmed_member(*execution, "program");
  if (!program) return failure("Program is required");
  const std::string* given_mode = string_member_ptr(*execution, "mode");
  // The mode is compared exactly: "Shell" is refused below. A mode that is not text counts as
  // absent.
  const std::string mode = given_mode ? *given_mode : "script";
  std::optional<std::string> shell, script_path;
  if (mode == "shell") {
    // Shell text is optional and kept as typed. A script_path in the form is not read in this
    // mode, just as shell is not read in script mode.
    if (const std::string* text = string_member_ptr(*execution, "shell")) shell = *text;
  } else if (mode == "script") {
    script_path = trimmed_member(*execution, "script_path");
    if (!script_path) return failure("Script file path is required");
    // The overload with an error code returns false instead of throwing, so a path that cannot be
    // examined counts as one that does not exist.
    if (!fs::exists(*script_path, ec)) return failure("Script file does not exist");
  } else {
    return failure("Invalid command type");
  }
  const auto templ = trimmed_member(*execution, "template");
  std::optional<std::string> working_directory;
  // Blank means none, but other text is kept with its spaces: " /tmp " stays " /tmp ".
  if (const std::string* text = string_member_ptr(*execution, "working_directory"); text && !is_blank(*text)) {
    working_directory = *text;
  }
  // The limit applies to the text the mode uses: in shell mode a template with four names passes.
  if (too_many_parameters(mode == "shell" ? shell : templ)) return failure("Only up to 3 parameters are allowed");
  // Without a description the program names the command, as in "Custom Command for /bin/zsh".
  const std::string description = trimmed_member(form, "description").value_or("Custom Command for " + *program);

  const std::string id = context.new_id();
  const fs::path folder = *dir / id;
  fs::create_directories(folder, ec);
  if (ec) {
    std::cout << "CCOMMAND_ERR_3: Failed to create command dir: " << ec.message() << std::endl;
    return failure("Failed to create command folder");
  }
  // The history folder is not required for the command to be saved: a failure is printed and the
  // work goes on.
  fs::create_directories(folder / "history", ec);
  if (ec) std::cout << "CCOMMAND_ERR_4: Failed to create history dir: " << ec.message() << std::endl;

  // Set only once the file is in the folder, so the record does not name an icon that could not be
  // copied. A picture that does not exist or fails to copy does not stop the command from being
  // created.
  std::optional<std::string> icon;
  if (const std::string* source = string_member_ptr(form, "icon");
      source && !is_blank(*source) && fs::exists(*source, ec)) {
    const std::string file = icon_file_name(*source);
    if (auto copied = resize_command_icon(*source, folder / file); copied) {
      icon = file;
    } else {
      std::cout << "CCOMMAND_ERR_5: " << copied.error() << std::endl;
    }
  }

  // One reading of the clock serves created_at and updated_at, so they are equal until the first
  // update.
  const std::string stamp = time_stamp(context.now());
  // The braces fill the fields by position, script_path before shell. The same JSON goes into the
  // record and the index document, which keeps the two alike.
  const json execution_record =
      serialize_command_execution({mode, *program, script_path, shell, templ, working_directory});
  const json record{{"created_at", stamp},
                    {"description", description},
                    {"execution", execution_record},
                    {"icon", text_or_null(icon)},
                    {"id", id},
                    {"keyboard_shortcut", nullptr},
                    {"name", *name},
                    {"updated_at", stamp},
                    {"version", 1}};
  // The record holds only texts from the (valid) form: writing it as text
  // cannot fail.
  if (auto written = platform::write_file_atomically(folder / "command.json", command_json_text(record)); !written) {
    std::cout << "CCOMMAND_ERR_7: Failed to write command.json: " << written.error() << std::endl;
    std::error_code ignored;
    // Takes the history folder and the copied icon with it, so a failed create leaves no folder
    // without a record.
    fs::remove_all(folder, ignored);
    return failure("Failed to save command");
  }

  items::ItemIndexCells* cells = context.cells;
  if (const items::SearchFields* fields = cells ? cells->search_fields() : nullptr) {
    // Nothing to add to before start-up has published the writer: start-up
    // indexes every stored command itself.
    if (items::IndexWriterCell* writer = cells->index_writer()) {
      // Held until the realms have been told, so another change that takes this lock cannot come
      // between adding the document and its commit.
      std::lock_guard hold(writer->lock);
      auto added = writer->writer.add_document(custom_command_document(
          *fields,
          {id, *name, description, icon ? std::optional(folder / *icon) : std::nullopt, templ, execution_record}));
      // The command is already on disk, so index errors are printed and do not alter the reply.
      // The commit below is tried even when the add failed.
      if (!added) std::cerr << "CCOMMAND_ERR_8: Failed to add to index: " << added.error().display() << std::endl;
      if (auto committed = writer->writer.commit(); !committed) {
        std::cerr << "CCOMMAND_ERR_9: Failed to commit index: " << committed.error().display() << std::endl;
      }
      reload_reader(*cells);
      context.realms.auto_add_item_to_flagged_realms({.id = id,
                                                      .name = *name,
                                                      .kind = "Command",
                                                      .type = description,
                                                      .description = description,
                                                      .origin = "user"});
    }
  }
  std::cout << "[vantrel]: created custom command '" << *name << "' (" << id << ")" << std::endl;
  return json{{"id", id}, {"message", "Command created"}, {"success", true}};
}

json update_custom_command_impl(const json& form, const CommandContext& context) {
  if (!context.app()) return failure("App handle not available");
  auto dir = context.commands_dir();
  if (!dir) {
    std::cout << "CCOMMAND_UPD_ERR_1: Failed to resolve commands dir: " << dir.error() << std::endl;
    return failure("Failed to resolve commands directory");
  }
  // Update reads the stored record, checks what the form gives against it, and writes the merged
  // result once. Members the form leaves out keep their stored values.
  const auto id = trimmed_member(form, "id");
  if (!id) return failure("Command ID is required");
  // The id must name a folder directly inside the commands folder, as for
  // every other operation.
  const auto found = command_folder(*dir, *id);
  std::error_code ec;
  if (!found || !fs::exists(*found, ec)) return failure("Command not found");
  const fs::path folder = *found;
  auto text = read_file_text(folder / "command.json");
  if (!text) {
    std::cout << "CCOMMAND_UPD_ERR_3: Failed to read command.json: " << text.error() << std::endl;
    return failure("Failed to read existing command");
  }
  auto stored = sorvane::parse_value(*text);
  if (!stored) {
    std::cout << "CCOMMAND_UPD_ERR_2: Failed to parse existing command.json: " << stored.error() << std::endl;
    return failure("Failed to read existing command");
  }

  // A value the record cannot hold would leave command.json unreadable.
  const json* name = member(form, "name");
  if (name && !name->is_string()) return failure("Invalid name");
  // Blank is refused, but the name is stored as given, so " Deploy " keeps its spaces here whereas
  // create trims them.
  if (name && is_blank(name->get_ref<const std::string&>())) return failure("Command name cannot be empty");
  const json* description = member(form, "description");
  if (description && !description->is_string() && !description->is_null()) return failure("Invalid description");
  const json* shortcut = member(form, "keyboard_shortcut");
  // Reading it as an optional binding lets null through, which clears the shortcut; a bare text
  // such as "Alt+D" is refused.
  if (shortcut && !sorvane::read_json_value<std::optional<Keybinding>>(*shortcut)) {
    return failure("Invalid keyboard_shortcut");
  }

  // Stays empty when the form has no execution, and the stored one is then not touched. Otherwise
  // a complete new execution is merged from the form and the stored values.
  std::optional<json> new_execution;
  if (const json* given = member(form, "execution")) {
    const json* old = stored->is_object() ? member(*stored, "execution") : nullptr;
    // A named object because `previous` refers to it when nothing is stored; it must live as long
    // as the two lambdas use it.
    const json none = json::object();
    const json& previous = old ? *old : none;
    auto old_text = [&](const char* key) -> std::optional<std::string> {
      const std::string* t = string_member_ptr(previous, key);
      return t ? std::optional(*t) : std::nullopt;
    };
    auto program = trimmed_member(*given, "program");
    // A blank program means "keep": " " over a stored "py" leaves "py".
    if (!program) program = old_text("program");
    if (!program) return failure("Program cannot be empty");
    const std::string* given_mode = string_member_ptr(*given, "mode");
    const std::string mode = given_mode ? *given_mode : old_text("mode").value_or("script");
    std::optional<std::string> shell, script_path;
    if (mode == "shell") {
      const std::string* t = string_member_ptr(*given, "shell");
      // An empty shell text counts as given and replaces the stored one. The other mode's text is
      // not carried over, so switching modes drops it.
      shell = t ? std::optional(*t) : old_text("shell");
    } else if (mode == "script") {
      script_path = trimmed_member(*given, "script_path");
      if (!script_path) script_path = old_text("script_path");
      // Covers a path taken from the record too: if that script has since been deleted, a
      // script-mode execution is refused.
      if (script_path && !fs::exists(*script_path, ec)) return failure("Script file does not exist");
    } else {
      return failure("Invalid command type");
    }
    // Three cases: an absent key keeps the stored text, a blank or non-text value clears it, and
    // other text replaces it. With "{a}" stored, no template key keeps "{a}" and "" stores null.
    auto replaced = [&](const char* key, bool trim) -> std::optional<std::string> {
      if (!member(*given, key)) return old_text(key);
      const std::string* t = string_member_ptr(*given, key);
      if (!t || is_blank(*t)) return std::nullopt;
      return trim ? items::trim_whitespace(*t) : *t;
    };
    const auto templ = replaced("template", true);
    const auto working_directory = replaced("working_directory", false);
    // Counts the merged text, so a stored text that is kept is checked as well.
    if (too_many_parameters(mode == "shell" ? shell : templ)) return failure("Only up to 3 parameters are allowed");
    new_execution = serialize_command_execution({mode, *program, script_path, shell, templ, working_directory});
  }

  // The icon: none, the command's own file, or a new copy that replaces the
  // old files only once it exists.
  std::optional<json> new_icon;
  if (const std::string* source = string_member_ptr(form, "icon")) {
    if (is_blank(*source)) {
      remove_icon_files(folder);
      // This fills the optional with a JSON null, which is written to the record below. An empty
      // optional would leave the stored icon name in place.
      new_icon = nullptr;
    } else if (fs::exists(*source, ec) && !same_folder(fs::path(*source).parent_path(), folder)) {
      const std::string file = icon_file_name(*source);
      // In the same folder, so the rename stays within one file system and puts the finished file
      // in place in one step, replacing an icon of the same name.
      const fs::path scratch = folder / (".new-" + file);
      auto copied = resize_command_icon(*source, scratch);
      if (copied) {
        fs::rename(scratch, folder / file, ec);
        // A failed rename is turned into a failed copy, so the branch below clears up and reports
        // both in the same way.
        if (ec) copied = sorvane::err("Failed to copy icon: " + ec.message());
      }
      if (copied) {
        // Needed when the extension changes: a new icon.webp does not overwrite the old icon.png,
        // which would otherwise stay.
        remove_icon_files(folder, file);
        new_icon = file;
      } else {
        std::error_code ignored;
        // The scratch file may be partial or may not exist; removing a file that is not there is
        // no error. The update itself goes on with the old icon.
        fs::remove(scratch, ignored);
        std::cout << "CCOMMAND_UPD_ERR_4: " << copied.error() << std::endl;
      }
    }
  }

  const std::string stamp = time_stamp(context.now());
  // Assigning by key throws on an array or a text, so valid JSON such as "[1]" has to be turned
  // away before the assignments.
  if (!stored->is_object()) return failure("Corrupt command data");
  json& record = *stored;
  // Changed in place, so id, created_at and keys this code does not know survive the update.
  if (name) record["name"] = *name;
  if (description) record["description"] = *description;
  if (new_execution) record["execution"] = *new_execution;
  if (shortcut) record["keyboard_shortcut"] = *shortcut;
  if (new_icon) record["icon"] = *new_icon;
  record["updated_at"] = stamp;
  // Texts from a valid form and a parsed file: writing them cannot fail.
  if (auto written = platform::write_file_atomically(folder / "command.json", command_json_text(record)); !written) {
    std::cout << "CCOMMAND_UPD_ERR_6: Failed to write command.json: " << written.error() << std::endl;
    return failure("Failed to save command");
  }

  items::ItemIndexCells* cells = context.cells;
  const items::SearchFields* fields = cells ? cells->search_fields() : nullptr;
  items::IndexWriterCell* writer = fields ? cells->index_writer() : nullptr;
  // The record has been saved by now, so the reply still reports success and only its message
  // tells the difference.
  if (!fields || !writer) {
    std::cerr << "CCOMMAND_UPD_ERR_7: Search fields not initialized" << std::endl;
    return json{{"message", "Command updated (index not updated)"}, {"success", true}};
  }
  {
    std::unique_lock hold(writer->lock);
    // Adding does not replace: without this removal the id would have two documents, the old name
    // among them.
    items::delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(fields->id, *id));
    // The document is built from the file as written, not from the form, because the form may hold
    // just the changed members.
    auto again = read_file_text(folder / "command.json");
    auto command = again ? parse_custom_command(*again) : sorvane::Result<CustomCommand>(sorvane::err(again.error()));
    // The commit in this branch carries out the removal alone, so the command has no document
    // until it is indexed again.
    if (!command) {
      std::cerr << "CCOMMAND_UPD_ERR_8: Failed to re-read command for indexing" << std::endl;
      (void)writer->writer.commit();
      return json{{"message", "Command updated (index partially updated)"}, {"success", true}};
    }
    std::optional<fs::path> icon_path;
    if (command->icon) icon_path = folder / *command->icon;
    // A null description is shown as "Custom Command", unlike in create, where the program is
    // named.
    auto added = writer->writer.add_document(
        custom_command_document(*fields, {command->id, command->name, command->description.value_or("Custom Command"),
                                          icon_path, std::nullopt, serialize_command_execution(command->execution)}));
    if (!added)
      std::cerr << "CCOMMAND_UPD_ERR_9: Failed to add updated doc to index: " << added.error().display() << std::endl;
    if (auto committed = writer->writer.commit(); !committed) {
      std::cerr << "CCOMMAND_UPD_ERR_10: Failed to commit index: " << committed.error().display() << std::endl;
    }
  }
  // The block above has ended, so the writer's lock is already free while this waits for the
  // reader's.
  reload_reader(*cells);
  // Taken from the merged record, since an update without a name must still pass the current one.
  const json* stored_name = member(record, "name");
  context.realms.update_item_in_realms(
      *id, stored_name && stored_name->is_string() ? stored_name->get<std::string>() : "unknown");
  return json{{"message", "Command updated"}, {"success", true}};
}

json delete_custom_command_impl(std::string_view given_id, const CommandContext& context) {
  if (!context.app()) return failure("App handle not available");
  auto dir = context.commands_dir();
  if (!dir) {
    std::cout << "CCOMMAND_DEL_ERR_1: Failed to resolve commands dir: " << dir.error() << std::endl;
    return failure("Failed to resolve commands directory");
  }
  const std::string id = items::trim_whitespace(given_id);
  if (id.empty()) return failure("Command ID is required");
  // A NUL would cut the path short: such an id names nothing.
  std::error_code ec;
  // Joining an absolute id replaces the commands folder entirely, and ".." climbs out of it. Such
  // paths can exist, so existing proves nothing and the checks below decide.
  const fs::path folder = *dir / id;
  if (id.find('\0') != std::string::npos || !fs::exists(folder, ec)) return failure("Command not found");
  // The folder must be a command's own, directly inside the commands folder.
  const fs::path real = fs::canonical(folder, ec);
  // A second code is needed because a successful call clears the one it is given, which would hide
  // a failure of the first.
  std::error_code ec_dir;
  const fs::path real_dir = fs::canonical(*dir, ec_dir);
  // The resolved path catches what the id's spelling does not show: a link inside the folder
  // resolves to its target, whose parent is another folder. This has to come before remove_all,
  // which deletes whole trees.
  if (!command_folder(*dir, id) || ec || ec_dir || real.parent_path() != real_dir) {
    std::cout << "CCOMMAND_DEL_ERR_2: Refusing to delete path outside commands dir" << std::endl;
    return failure("Invalid command path");
  }
  fs::remove_all(folder, ec);
  // Returning here leaves the index and the realms as they were.
  if (ec) {
    std::cout << "CCOMMAND_DEL_ERR_3: Failed to delete command dir: " << ec.message() << std::endl;
    return failure("Failed to delete command");
  }
  items::ItemIndexCells* cells = context.cells;
  const items::SearchFields* fields = cells ? cells->search_fields() : nullptr;
  // Before start-up has published the writer the index holds no command.
  if (items::IndexWriterCell* writer = fields ? cells->index_writer() : nullptr) {
    std::lock_guard hold(writer->lock);
    items::delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(fields->id, id));
    if (auto committed = writer->writer.commit(); !committed) {
      std::cerr << "CCOMMAND_UPD_ERR_13: Failed to commit index: " << committed.error().display() << std::endl;
    }
  }
  // Runs even when the index is not ready, so no realm goes on listing the deleted id.
  context.realms.remove_item_from_all_realms(id, "Command");
  std::cout << "[vantrel]: deleted custom command (" << id << ")" << std::endl;
  return json{{"message", "Command deleted"}, {"success", true}};
}

}  // namespace custom_commands
