/*
 * Keeps user-made actions as single JSON files and creates, lists, filters, deletes and repairs
 * them. Each operation asks ActionFiles for the folder again and reads the disk afresh, so nothing
 * is cached between calls. The per-type filter works on the result of the full listing, and both
 * the listing and the reconciliation walk the folder through action_paths. Creation and
 * reconciliation turn a record into text first and then hand it to the atomic writer. A record
 * created without a bundle identifier can be completed later by the reconciliation.
 */
#include "custom_commands/instant_send_actions.h"

#include <algorithm>
#include <iostream>
#include <system_error>
#include <vector>

#include "custom_commands/command_context.h"
#include "custom_commands/unique_id.h"
#include "items/items.h"
#include "platform/atomic_file.h"
#include "runtime/app_data_layout.h"
#include "sorvane-common/json.h"

namespace custom_commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The nested pairs become a JSON object, because each inner list has two elements and starts with
// a string.
json send_failure(std::string text) { return {{"success", false}, {"error", std::move(text)}}; }

// The action files of the folder in listing order (extension exactly
// "json"); none when the folder cannot be listed.
sorvane::Result<std::vector<fs::path>> action_paths(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return sorvane::err(ec.message());
  std::vector<fs::path> paths;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return sorvane::err(ec.message());
    // The comparison is case-sensitive and looks at the last extension: "x.json.bak" has ".bak"
    // and is left out. A file called just ".json" has no extension by the rules of std::filesystem
    // and is left out too. The kind of entry is not checked.
    if (it->path().extension() == ".json") paths.push_back(it->path());
  }
  return paths;
}

// Gives every value a sort key: a non-object, or an object whose "name" is missing or not a
// string, yields "", so the listing can sort whatever parsed.
std::string name_of(const json& action) {
  if (action.is_object()) {
    auto found = action.find("name");
    if (found != action.end() && found->is_string()) return found->get<std::string>();
  }
  return {};
}

}  // namespace

const ActionFiles& program_action_files() {
  // The object is allocated once, on the first call, and not deleted, so the returned reference
  // stays valid even while other statics are destroyed at exit.
  static const auto* files = new ActionFiles{
      .dir = [] { return runtime::instant_send_actions_dir(); },
      .new_id = [] { return new_unique_id(); },
      .bundle_id = [](const fs::path& application) { return items::app_identity_of(application); },
  };
  return *files;
}

json create_custom_instant_send_action(const ActionFiles& files, const NewInstantSendAction& action) {
  auto dir = files.dir();
  if (!dir) return send_failure("Could not get actions directory");
  const std::string id = files.new_id();
  const bool is_finder = action.second_act_is_finder.value_or(false);
  // Stays null for "move_to" and "copy_to", and for an "open_with" target whose identifier cannot
  // be found.
  json bundle_id = nullptr;
  if (action.first_act == "open_with") {
    // The Finder flag is tested before the lookup, so the path in second_act is not consulted for
    // the Finder. The flag has no effect on the identifier when first_act is something else.
    if (is_finder) {
      bundle_id = "com.apple.finder";
    } else if (auto found = files.bundle_id(action.second_act)) {
      bundle_id = *found;
    }
  }
  json record = {
      {"action_type", action.action_type},
      {"enabled", true},
      {"first_act", action.first_act},
      {"id", id},
      {"name", action.name},
      {"origin", "user_custom"},
      {"second_act", action.second_act},
      {"second_act_icon", nullptr},
      {"second_act_id", bundle_id},
      {"second_act_is_finder", is_finder},
      {"second_act_name", action.second_act_name ? json(*action.second_act_name) : json(nullptr)},
  };
  // Serializing comes before the write, so a record that cannot be turned into text leaves no file
  // behind.
  auto text = pretty_json_text(record);
  if (!text) return send_failure("Failed to serialize action: " + text.error());
  if (auto written = platform::write_file_atomically(*dir / (id + ".json"), *text); !written) {
    return send_failure("Failed to write action file: " + written.error());
  }
  return {{"success", true}, {"action", std::move(record)}};
}

// Three outcomes need telling apart. Without a folder the reply is a failure that still carries an
// empty "actions"; a folder that cannot be listed gives success with an empty list; a single bad
// file is logged and skipped while the rest are returned.
json load_custom_instant_send_actions(const ActionFiles& files) {
  auto dir = files.dir();
  if (!dir) return {{"success", false}, {"error", "Could not get actions directory"}, {"actions", json::array()}};
  auto paths = action_paths(*dir);
  if (!paths) {
    std::cerr << "Failed to read instant-send-actions directory: " << paths.error() << std::endl;
    return {{"success", true}, {"actions", json::array()}};
  }
  std::vector<json> actions;
  for (const auto& path : *paths) {
    auto text = read_file_text(path);
    if (!text) {
      std::cerr << "Failed to read action file " << path_text(path) << ": " << text.error() << std::endl;
      continue;
    }
    auto value = sorvane::parse_value(*text);
    if (!value) {
      std::cerr << "Failed to parse action file " << path_text(path) << ": " << value.error() << std::endl;
      continue;
    }
    actions.push_back(std::move(*value));
  }
  // Names compare byte by byte, so "Zeta" (0x5A) comes before "alpha" (0x61). Equal names keep the
  // order of the directory iteration, which the standard leaves unspecified.
  std::stable_sort(actions.begin(), actions.end(),
                   [](const json& a, const json& b) { return name_of(a) < name_of(b); });
  return {{"success", true}, {"actions", std::move(actions)}};
}

json get_custom_instant_send_actions_for_type(const ActionFiles& files, const std::string& action_type) {
  json listed = load_custom_instant_send_actions(files);
  json kept = json::array();
  if (listed.value("success", false) != true || !listed["actions"].is_array()) return kept;
  for (auto& action : listed["actions"]) {
    // The listing keeps any JSON that parses, such as a bare array, so elements that are not
    // objects have to be passed over here.
    if (!action.is_object()) continue;
    auto type = action.find("action_type");
    if (type != action.end() && type->is_string() && type->get<std::string>() == action_type) {
      kept.push_back(std::move(action));
    }
  }
  return kept;
}

json delete_custom_instant_send_action(const ActionFiles& files, const std::string& action_id) {
  auto dir = files.dir();
  if (!dir) return send_failure("Could not get actions directory");
  const fs::path path = *dir / (action_id + ".json");
  std::error_code ec;
  // The id is checked before the disk is touched. A "/" would let "../x" reach a file outside the
  // folder, and a NUL byte would end the path early in the system call. symlink_status looks at
  // the link itself, so a link whose target is gone still counts as an action and can be removed.
  if (action_id.find('/') != std::string::npos || action_id.find('\0') != std::string::npos ||
      !fs::exists(fs::symlink_status(path, ec))) {
    return send_failure("Action not found");
  }
  // remove returns false without an error when the file has vanished since the check; that counts
  // as success, since the file is gone either way.
  if (!fs::remove(path, ec) && ec) return send_failure("Failed to delete action: " + ec.message());
  return {{"success", true}};
}

// Unlike the listing, this passes silently over a missing folder and over files that do not read
// or parse. A file is rewritten only once an identifier was found, so a second run skips the files
// already completed.
void reconcile_instant_send_actions(const ActionFiles& files) {
  auto dir = files.dir();
  if (!dir) return;
  auto paths = action_paths(*dir);
  if (!paths) return;
  for (const auto& path : *paths) {
    auto text = read_file_text(path);
    if (!text) continue;
    auto value = sorvane::parse_value(*text);
    if (!value || !value->is_object()) continue;
    json& action = *value;
    const auto first_act = action.find("first_act");
    const auto bundle_id = action.find("second_act_id");
    const auto second_act = action.find("second_act");
    // A first_act that is not a string also compares unequal and is skipped.
    if (first_act == action.end() || *first_act != "open_with") continue;
    // A missing, null, non-string or empty identifier all count as absent and go on to the lookup.
    if (bundle_id != action.end() && bundle_id->is_string() && !bundle_id->get<std::string>().empty()) continue;
    if (second_act == action.end() || !second_act->is_string() || second_act->get<std::string>().empty()) continue;
    const std::string bundle = second_act->get<std::string>();
    auto found = files.bundle_id(bundle);
    if (!found) {
      std::cerr << "ISA_RECONCILE: could not get bundle ID for " << bundle << std::endl;
      continue;
    }
    // Assignment by key adds the member or replaces it. The whole parsed object is written back,
    // so members this code does not know survive.
    action["second_act_id"] = *found;
    action["second_act_icon"] = nullptr;
    auto pretty = pretty_json_text(action);
    if (!pretty) {
      std::cerr << "ISA_RECONCILE: failed to serialize " << path_text(path) << ": " << pretty.error() << std::endl;
      continue;
    }
    if (auto written = platform::write_file_atomically(path, *pretty); !written) {
      std::cerr << "ISA_RECONCILE: failed to write " << path_text(path) << ": " << written.error() << std::endl;
    }
  }
}

}  // namespace custom_commands
