/*
 * Carries out the system action behind a result row, a shortcut name or a note, by running a
 * program, opening an address or asking windows to close. A task first takes the keys it needs out
 * of the JSON item, then works through the OsTaskContext it was given, so the same code serves the
 * desktop and recording fakes. Tools whose outcome is reported go through run, which waits for
 * them; the menu and contacts programs are only started. Failures mostly become printed lines or a
 * notice, while a missing required key goes to runtime::fatal. Nothing is kept between calls.
 */
#include "builtins/os_tasks.h"

#include <filesystem>
#include <iostream>

#include "platform/program_folder.h"
#include "builtins/item_keys.h"
#include "builtins/settings_panes.h"
#include "platform/file_manager.h"
#include "platform/desktop_file_launch.h"
#include "platform/process.h"
#include "runtime/context_streams.h"
#include "runtime/fatal.h"
#include "runtime/notices.h"

namespace builtins {
namespace {

using nlohmann::json;

// Stands in for the reason of a failed start, because run hands its callers no error text.
constexpr const char* kNotAvailable = "not available on this system";

void notify(const OsTaskContext& c, std::string text) {
  if (c.notify) return c.notify(std::move(text));
  runtime::emit_notification(std::move(text));
}

// Text that is absent or of another JSON type ends in runtime::fatal with the key in the message.
// The dereference after it relies on fatal not returning.
std::string required_text(const json& item, const char* key) {
  auto value = text_member(item, key);
  if (!value) runtime::fatal(std::string("the item has no text ") + key);
  return *value;
}

// A text inside a script's string literal: backslashes and double quotes
// escaped.
std::string escaped(const std::string& text) {
  // One pass over the source text, so an added backslash is not escaped again: a"b\c becomes
  // a\"b\\c. UTF-8 text passes through whole, as none of its multi-byte sequences contains either
  // character.
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Runs and waits: nullopt when it could not start.
std::optional<platform::Output> run(const platform::Command& command) {
  // A program that started but ended badly still gives an Output, so callers must check its status
  // as well as the optional.
  auto output = platform::run_program(command);
  if (!output) return std::nullopt;
  return std::move(output).value();
}

}  // namespace

// The id and the body arrive through argv and are not pasted into the source, so neither needs
// escaping. An unknown id makes the script return false, which is a result and not a script error.
// Indentation and line breaks count towards the length that the header states and the test checks.
const std::string_view kUpdateNoteScript =
    "\n"
    "        function run(argv) {\n"
    "            const noteId = argv[0];\n"
    "            const htmlContent = argv[1];\n"
    "            const Notes = Application('Notes');\n"
    "            const matches = Notes.notes.whose({id: noteId})();\n"
    "            if (matches.length > 0) {\n"
    "                matches[0].body = htmlContent;\n"
    "                return true;\n"
    "            }\n"
    "            return false;\n"
    "        }\n"
    "    ";

void open_settings_pane_task(const json& item, const OsTaskContext& c) {
  // Printed before the name is read, so the item is on record even when required_text then stops
  // the task.
  runtime::out_of(c) << "Opening Settings: " << item.dump() << std::endl;
  const std::string name = required_text(item, "name");
  const std::string path = text_member(item, "path").value_or("");
  // A row without a path ends here, with the line above printed but no panel and no notice.
  if (path.empty()) return;
  // The row's name picks the panel from a fixed table: the page's `path`
  // never reaches a program.
  const platform::SettingsPanel* panel = settings_panel_of(name);
  // A name outside the table is given the same error as a panel this desktop lacks, so both cases
  // share the handling below.
  auto opened = panel ? c.actions->open_settings_panel(*panel)
                      : sorvane::Result<void>(sorvane::err(std::string(platform::kNoSettingsPanel)));
  if (opened) return;
  // Having no panel is an expected outcome and gets the notice alone; any other error prints this
  // line first.
  if (opened.error() != platform::kNoSettingsPanel)
    runtime::out_of(c) << "DEEP_SETTINGS_ERR_B status: Some(1)" << std::endl;
  notify(c, no_settings_panel_notice(name));
}

void run_apple_shortcut(const std::string& name, const OsTaskContext& c) {
  // The "--" ends the tool's options, so a shortcut called "-x name" is still taken as a name.
  auto output = run(platform::Command{"shortcuts", {"run", "--", name}});
  if (!output) {
    runtime::err_of(c) << "Failed to run shortcut '" << name << "': " << kNotAvailable << std::endl;
  } else if (!output->status.success()) {
    runtime::err_of(c) << "Shortcut '" << name << "' failed: " << output->err << std::endl;
  }
}

void open_apple_note_task(const json& item, const OsTaskContext& c) {
  const auto id = text_member(item, "id");
  if (!id) return;
  // The id becomes part of the script's source here, so it must pass through escaped: a bare
  // double quote would end the literal early.
  const std::string script = "\n        tell application \"Notes\"\n            activate\n            show note id \"" +
                             escaped(*id) + "\"\n        end tell\n        ";
  auto output = run(platform::Command{"osascript", {"-e", script}});
  if (!output) {
    runtime::err_of(c) << "Failed to execute osascript: " << kNotAvailable << std::endl;
  } else if (!output->status.success()) {
    runtime::err_of(c) << "Failed to open note in Apple Notes: " << output->err << std::endl;
  }
}

void contact_action_task(const json& item, const OsTaskContext& c) {
  // Read before the action is known, so every contact item needs an id, even when the address is
  // built from the number.
  const std::string id = required_text(item, "id");
  const std::string action = text_member(item, "contactsAction").value_or("messages");
  std::string phone;
  // Drops spaces only: "+1 555 0100" becomes "+15550100", while other punctuation stays.
  for (char ch : text_member(item, "path").value_or(""))
    if (ch != ' ') phone += ch;
  std::string url;
  if (action == "call") {
    // True for a missing path and for one made of spaces alone; the task ends before an address is
    // opened.
    if (phone.empty()) {
      runtime::out_of(c) << "Cannot call Contact without phone number!" << std::endl;
      return;
    }
    url = "tel://" + phone;
  } else if (action == "messages") {
    url = "imessage://" + phone;
  } else if (action == "facetime") {
    url = "facetime://" + phone;
  } else {
    // Reached by any action not named above, such as "card"; the number plays no part.
    url = "addressbook://" + id;
  }
  (void)c.actions->open(url);
}

void quit_application_task(const json& item, const OsTaskContext& c) {
  // An item that is not an object counts as one without the key.
  if (!item.is_object() || !item.contains("bundleID")) {
    runtime::out_of(c) << "No bundleID field in quittable item" << std::endl;
    return;
  }
  const auto bundle = text_member(item, "bundleID");
  // The key exists but holds an empty text or another type, such as the number 3.
  if (!bundle || bundle->empty()) {
    runtime::out_of(c) << "No valid bundleID found in quittable item" << std::endl;
    return;
  }
  // An error means the request could not be made; a value is the number of windows asked, so zero
  // also counts as a failure.
  auto closed = c.windows->close_application(*bundle);
  if (!closed) {
    runtime::out_of(c) << "Failed to quit app " << *bundle << ": " << closed.error() << std::endl;
  } else if (*closed == 0) {
    runtime::out_of(c) << "Failed to quit app " << *bundle << ": no window of it is open" << std::endl;
  }
}

void open_path_task(const json& item, const OsTaskContext& c) {
  // The presence check must come first, because operator[] on a const object may not be used with
  // a missing key.
  if (!item.is_object() || !item.contains("cmdKeyHeld") || !item["cmdKeyHeld"].is_boolean())
    runtime::fatal("the item has no boolean cmdKeyHeld");
  const std::string path = required_text(item, "path");
  // Revealing shows the item in the file manager, else opens its folder.
  if (item["cmdKeyHeld"].get<bool>()) {
    (void)platform::reveal_item(path, [&c](const std::string& folder) { return c.actions->open(folder); });
    return;
  }
  // An application is started, never handed to the opener as a file: the
  // opener would show an entry's text, or a bundle's folder.
  std::optional<std::string> failure;
  if (path.ends_with(".desktop")) {
    auto started = c.launch_entry ? c.launch_entry(path) : platform::launch_desktop_file_with_files(path, {});
    if (!started) failure = started.error();
  } else if (path.ends_with(".app")) {
    failure = "an application bundle does not run on this system";
  } else {
    (void)c.actions->open(path);
  }
  // Still empty after a successful start and on the plain-path branch, which prints nothing here.
  if (failure)
    runtime::err_of(c) << "[vantrel]: failed to launch application '" << path << "': " << *failure << std::endl;
}

void click_menu_item_task(const json& item, const OsTaskContext&) {
  auto programs = platform::programs_dir();
  if (!programs) runtime::fatal(programs.error());
  const std::string name = text_member(item, "name").value_or("");
  (void)platform::start_program(platform::Command{(*programs / "clickmenu").string(), {"--act", name}});
}

void update_apple_note_task(const std::string& id, const std::string& content, const OsTaskContext& c) {
  // After "--" come the script's own arguments: id is argv[0] and content argv[1], even when the
  // content begins with a dash.
  auto output = run(
      platform::Command{"osascript", {"-l", "JavaScript", "-e", std::string(kUpdateNoteScript), "--", id, content}});
  if (!output) {
    runtime::err_of(c) << "Failed to execute osascript: " << kNotAvailable << std::endl;
  } else if (!output->status.success()) {
    runtime::err_of(c) << "AppleScript error: " << output->err << std::endl;
  }
}

void fetch_apple_contacts_task(const OsTaskContext&) {
  auto started = platform::start_program(
      platform::Command{"sh", {"-c", "osascript -e 'tell application \"Contacts\" to get every person'"}},
      platform::StartOptions{platform::Stdio::Null, platform::Stdio::Null});
  // Only a shell that cannot start is fatal; how osascript ends inside it is not seen here.
  if (!started) runtime::fatal("CONTACTS_PERM_ERR_2 Failed to get Apple Contacts");
}

void cede_control_task() {}

}  // namespace builtins
