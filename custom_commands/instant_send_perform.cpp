/*
 * Carries out one chosen action on the current selection, both given as loosely typed JSON. The
 * action's name picks the branch, and several branches also require the built-in origin. Web
 * search, text transforms and URL cleaning come first and return early; the remaining names share
 * one chain that ends by hiding the launcher. Clipboard, opening and launcher steps go through the
 * InstantSendEffects passed in, while moving, copying, trashing and deleting files call the
 * platform functions directly.
 */
#include "custom_commands/instant_send_perform.h"

#include <unicode/utf8.h>

#include <iostream>
#include <optional>
#include <string_view>

#include "clipboard/clipboard.h"
#include "custom_commands/instant_send_text.h"
#include "integrations/integrations.h"
#include "platform/desktop_file_launch.h"
#include "platform/file_manager.h"
#include "platform/file_transfer.h"
#include "platform/shell/plugins/opener.h"

namespace custom_commands {
namespace {

using nlohmann::json;

// A member of the wrong type is treated like a missing one, so callers need a single null check.
// The pointer refers into `object` and is valid only while that object lives unchanged.
const json* typed_member(const json& object, const char* key, json::value_t type) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  // Numbers of every kind are one JSON type; only strings, booleans,
  // objects and arrays are asked for here.
  return it->type() == type ? &*it : nullptr;
}

// An empty optional means missing or not a string, which callers can tell from a member that is
// present but "".
std::optional<std::string> string_member(const json& object, const char* key) {
  if (const json* value = typed_member(object, key, json::value_t::string)) return value->get<std::string>();
  return std::nullopt;
}

bool valid_utf8(std::string_view text) {
  for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
    UChar32 c = 0;
    // U8_NEXT moves `i` past one character and sets `c` negative when the bytes are not
    // well-formed UTF-8.
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    if (c < 0) return false;
  }
  return true;
}

// The last component of a path, trailing "/" and "." components ignored;
// nothing for "/", a path ending in "..", or a name that is not UTF-8.
std::optional<std::string> file_name_of(std::string_view path) {
  // Removing one ending can expose another, hence the loop: "/a/b/./" becomes "/a/b/.", then
  // "/a/b", and the name is "b".
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() > 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // "/" gives an empty name and "/." gives ".", so neither yields a file name.
  if (name.empty() || name == ".." || name == "." || !valid_utf8(name)) return std::nullopt;
  return std::string(name);
}

// Elements that are not strings are dropped, so the result can be shorter than the list.
std::vector<std::string> string_elements(const json& list) {
  std::vector<std::string> paths;
  for (const auto& element : list) {
    if (element.is_string()) paths.push_back(element.get<std::string>());
  }
  return paths;
}

enum class FileOperation { Move, Copy, Trash, Delete };

// Works through the paths one by one; a failure is printed and the next path is still tried.
// `folder` matters to Move and Copy only and is ignored by the other two.
void apply_to_each(FileOperation operation, const std::vector<std::string>& paths, const std::string& folder,
                   std::ostream& err) {
  for (const auto& path : paths) {
    sorvane::Result<void> done = sorvane::ok();
    // This prefix serves both Delete and Trash; Move and Copy replace it below.
    const char* failure_prefix = "DELETE_FILE_ERR: ";
    if (operation == FileOperation::Delete) {
      done = platform::delete_file(path);
    } else {
      const auto name = file_name_of(path);
      // A path without a usable last component is skipped without a message. Delete takes its path
      // as given and does not come through here.
      if (!name) continue;
      if (operation == FileOperation::Move) {
        failure_prefix = "MOVE_FILE_ERR: ";
        // The item keeps its own name in the new folder: "/a/b.txt" moved to "/dst" becomes
        // "/dst/b.txt".
        done = platform::move_without_replacing(path, folder + "/" + *name);
      } else if (operation == FileOperation::Copy) {
        failure_prefix = "COPY_FILE_ERR: ";
        done = platform::copy_file_without_replacing(path, folder + "/" + *name);
      } else {
        done = platform::move_to_trash(path);
      }
    }
    if (!done) err << failure_prefix << done.error() << std::endl;
  }
}

}  // namespace

// Connects the effects to the desktop. The results of copying text and of opening text with an
// application are dropped; failures to open an address or files are printed to standard error.
InstantSendEffects desktop_instant_send_effects(std::function<void()> hide_launcher) {
  return {
      .copy_text = [](const std::string& text) { (void)clipboard::copy_text_with_pbcopy(text); },
      .paste = [] { clipboard::key_event_simulator(); },
      .hide_launcher = std::move(hide_launcher),
      .web_search_url = [](const std::string& words) { return integrations::build_web_search_url(words); },
      .open_address =
          [](const std::string& address) {
            if (auto opened = platform::shell::plugins::open_with_system(address); !opened) {
              std::cerr << "OPEN_ERR: " << opened.error() << std::endl;
            }
          },
      .open_paths_with =
          [](const std::string& application, const std::vector<std::string>& paths) {
            // The file manager's choice: each file shown in its folder.
            if (application == kFileManagerChoice) {
              // Items are revealed one at a time, so one failure does not keep the others from
              // being shown.
              for (const auto& path : paths) {
                if (auto shown = platform::reveal_item(path); !shown) {
                  std::cerr << "OPEN_ERR: " << shown.error() << std::endl;
                }
              }
              return;
            }
            // All paths go to the application in a single launch.
            if (auto opened = platform::launch_desktop_file_with_files(application, paths); !opened) {
              std::cerr << "OPEN_ERR: " << opened.error() << std::endl;
            }
          },
      .open_text_with =
          [](const std::string& application, const std::string& text) {
            (void)platform::launch_desktop_file_with_address(application, text);
          },
      .out = &std::cout,
      .err = &std::cerr,
  };
}

// `out` and `err` are dereferenced without a check, so both must be set. When the action or the
// target is missing or not an object, a line is printed and the launcher stays as it is.
void perform_instant_send_action(const json& data, const InstantSendEffects& effects) {
  const json* action = typed_member(data, "action", json::value_t::object);
  if (!action) {
    *effects.out << "<<<<<<<<<<<<<< No ACTION >>>>>>>>>>>>>>" << std::endl;
    return;
  }
  const json* target = typed_member(data, "target", json::value_t::object);
  if (!target) {
    *effects.out << "<<<<<<<<<<<<<< No TARGET >>>>>>>>>>>>>>" << std::endl;
    return;
  }
  const std::string name = string_member(*action, "name").value_or("");
  // A missing origin compares unequal to the string, so such an action counts as not built in.
  const bool built_in = string_member(*action, "origin") == "vantrel";
  const json* transform = typed_member(*action, "textTransform", json::value_t::boolean);
  // The target's "data" is either a string or an array of paths. For an array this is "", and
  // `list` below picks up the paths instead.
  const std::string text = string_member(*target, "data").value_or("");

  if (name == "Search the web" && built_in) {
    effects.open_address(effects.web_search_url(text));
    effects.hide_launcher();
    return;
  }
  // The flag selects this branch for all transforms at once; the name then tells transform_text
  // which conversion to apply. The copy has to come before the paste, which takes no text of its
  // own.
  if (transform && transform->get<bool>() && built_in) {
    effects.copy_text(transform_text(name, text));
    effects.paste();
    effects.hide_launcher();
    return;
  }
  const bool copies_clean_url = name == "Copy clean URL" && built_in;
  *effects.err << "instant send, clean URL: " << (copies_clean_url ? "true" : "false") << std::endl;
  if (copies_clean_url) {
    // When no cleaned URL comes back, the clipboard is left alone but the launcher is still
    // hidden.
    if (auto cleaned = clean_url(text)) {
      *effects.out << "CLEAN URL Copied: -> " << *cleaned << std::endl;
      effects.copy_text(*cleaned);
    }
    effects.hide_launcher();
    return;
  }

  const bool file_selection = string_member(*target, "type") == "file";
  const json* list = typed_member(*target, "data", json::value_t::array);
  const std::optional<std::string> new_location = string_member(*action, "newLocation");
  // Does nothing when the target's "data" is not an array.
  auto each = [&](FileOperation operation, const std::string& folder) {
    if (list) apply_to_each(operation, string_elements(*list), folder, *effects.err);
  };
  if (name == "Move to..." && built_in && file_selection) {
    // Without a newLocation nothing is moved, yet the launcher is hidden at the end. "Move to..."
    // with another origin or selection fits no later name either and ends in the final return.
    if (new_location) each(FileOperation::Move, *new_location);
  } else if (name == "Copy to...") {
    if (new_location) each(FileOperation::Copy, *new_location);
  } else if (name == "Open with..." && built_in) {
    // The chosen application stands beside "action" and "target" in `data`, not inside the action.
    if (const json* application = typed_member(data, "application", json::value_t::object)) {
      const std::string location = string_member(*application, "location").value_or("");
      // A selection that is not of files is handed over as text, a file selection as its list of
      // paths.
      if (!file_selection) {
        effects.open_text_with(location, text);
      } else if (list) {
        effects.open_paths_with(location, string_elements(*list));
      }
    }
  } else if (name == "Copy file path to clipboard" && built_in && file_selection) {
    // Only the first path is copied, even when several files are selected; a first element that is
    // not a string copies "".
    if (list && !list->empty()) effects.copy_text(list->front().is_string() ? list->front().get<std::string>() : "");
  } else if (name == "Move to Trash") {
    each(FileOperation::Trash, "");
  } else if (name == "Permanently delete file") {
    each(FileOperation::Delete, "");
  } else {
    // An action that fits no branch leaves the launcher as it is.
    return;
  }
  effects.hide_launcher();
}

}  // namespace custom_commands
