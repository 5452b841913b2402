#pragma once
// The user's own instant-send actions: one file "<id>.json" each in the
// application data's "instant-send-actions" folder, written pretty with a
// two-space indent and its keys in byte order:
//
//   action_type           the selection kind it is offered for ("file")
//   enabled               true (written, never read)
//   first_act             "move_to", "copy_to" or "open_with"
//   id                    the file name without ".json"
//   name                  the name the user gave
//   origin                "user_custom"
//   second_act            the destination folder, or the application bundle
//   second_act_icon       null
//   second_act_id         for open_with the application's bundle identifier
//                         ("com.apple.finder" for the Finder), else null
//   second_act_is_finder  whether the application is the Finder
//   second_act_name       the folder's or application's display name, or null
//
// Every file whose extension is exactly "json" is one action; others are
// ignored. The commands run one at a time on the thread that delivers page
// commands, so the files take no lock. Failures are replies
// {"success": false, "error": <text>}; the listing's problems also go to
// standard error.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace custom_commands {

// What the action operations reach: the folder (made when missing; none
// when it cannot be found), new identifiers and a bundle's identifier.
struct ActionFiles {
  std::function<std::optional<std::filesystem::path>()> dir;
  std::function<std::string()> new_id;
  std::function<std::optional<std::string>(const std::filesystem::path& bundle)> bundle_id;
};

// The program's: instant_send_actions_dir, new_unique_id and the
// application index's Info.plist reading.
const ActionFiles& program_action_files();

struct NewInstantSendAction {
  std::string name;
  std::string action_type;
  std::string first_act;
  std::string second_act;
  std::optional<std::string> second_act_name;
  std::optional<bool> second_act_is_finder;
};

// {"success": true, "action": <the record written>}; the arguments are
// stored as given, without validation.
nlohmann::json create_custom_instant_send_action(const ActionFiles& files, const NewInstantSendAction& action);

// {"success": true, "actions": [...]}: every file that parses, unchanged,
// sorted by its "name" as bytes (stable; no string "name" counts as "").
nlohmann::json load_custom_instant_send_actions(const ActionFiles& files);

// The listed objects whose "action_type" is `action_type`, in order; [] in
// every other case.
nlohmann::json get_custom_instant_send_actions_for_type(const ActionFiles& files, const std::string& action_type);

// {"success": true}, or "Action not found" for an id that names no file
// directly in the folder.
nlohmann::json delete_custom_instant_send_action(const ActionFiles& files, const std::string& action_id);

// Once per start: every "open_with" action that has a non-empty second_act
// but no bundle identifier gets the identifier of that bundle (and a null
// second_act_icon), its other members kept. A bundle without one prints
// "ISA_RECONCILE: could not get bundle ID for <path>" on standard error and
// leaves the file.
void reconcile_instant_send_actions(const ActionFiles& files = program_action_files());

}  // namespace custom_commands
