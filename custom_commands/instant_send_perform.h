#pragma once
// Performing an instant-send action on the selection the instant-send
// shortcut captured (the body of perform_instant_send_action).
//
// The argument is {"action": {"name", "origin", "textTransform",
// "newLocation"}, "application": {"location"}, "target": {"type", "data"}};
// a member of the wrong JSON type counts as absent. An action is built-in
// when its origin is "vantrel". In this order:
//
//   1. "Search the web", built-in: the configured engine's search page for
//      the selected text opens; the launcher hides.
//   2. a built-in text transformation (custom_commands/instant_send_text.h):
//      the result goes onto the pasteboard, Control+V pastes it over the
//      selection, the launcher hides.
//   3. "Copy clean URL", built-in: the URL without query and fragment goes
//      onto the pasteboard (no keystroke); the launcher hides.
//   4. by name, over the list of paths in target.data:
//        "Move to..."   built-in, a "file" selection: each into newLocation
//        "Copy to..."   each regular file into newLocation
//        "Open with..." built-in: the application's desktop entry opens
//                       the files (a "file" selection) or the text
//        "Copy file path to clipboard"  built-in, a "file" selection: the
//                       first path onto the pasteboard
//        "Move to Trash"             each into the freedesktop Trash
//        "Permanently delete file"   each file removed (not a folder)
//      each hides the launcher; any other action does nothing and leaves
//      the launcher shown ("Create Superlink" is completed by the page).
//
// Moves and copies never replace an entry of the same name. A file that
// fails prints "MOVE_FILE_ERR: ", "COPY_FILE_ERR: " or "DELETE_FILE_ERR: "
// and the error on standard error, and the next file is tried. Paths are
// handed on as data (argument lists, GIO calls), never in a shell line.
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace custom_commands {

// The location that saved Open with actions carry for the file manager's
// choice (the pages keep the same value).
inline constexpr std::string_view kFileManagerChoice = "/System/Library/CoreServices/Finder.app";

// What the actions reach outside the file system.
struct InstantSendEffects {
  // Plain text onto the pasteboard (a failure is ignored).
  std::function<void(const std::string& text)> copy_text;
  // The paste keystroke to the focused window.
  std::function<void()> paste;
  // Window "main" hidden.
  std::function<void()> hide_launcher;
  // The search page of the configured engine for a text.
  std::function<std::string(const std::string& words)> web_search_url;
  // An address opened with the system's opener.
  std::function<void(const std::string& address)> open_address;
  // The application at `application` (a desktop entry) opening paths, or
  // one text; failures are printed ("OPEN_ERR: <why>"). The file manager's
  // choice (kFileManagerChoice) shows each path in the file manager.
  std::function<void(const std::string& application, const std::vector<std::string>& paths)> open_paths_with;
  std::function<void(const std::string& application, const std::string& text)> open_text_with;
  std::ostream* out;
  std::ostream* err;
};

// The desktop's: the general pasteboard, the synthetic keys, the web-search
// setting, the system opener and GIO, with `hide_launcher`.
InstantSendEffects desktop_instant_send_effects(std::function<void()> hide_launcher);

void perform_instant_send_action(const nlohmann::json& data, const InstantSendEffects& effects);

}  // namespace custom_commands
