#pragma once
// The built-in instant-send actions: a fixed catalogue of 20 records, ids
// "vantrel-68" to "vantrel-87", compiled in. Each record is a JSON object
// (keys in byte order):
//
//   id, name, type (the description), actionType (the selection kinds:
//   "text", "url", "file"), abbrev, words, origin ("vantrel"), icon, and
//   for some nextView ("applications" or "folders"), copyable and
//   textTransform.
//
// The names are the keys perform_instant_send_action dispatches on.
//
// The lists behind the launcher page's pickers:
//   load_instant_send_actions  {"success": true, "actions", "applications"}
//   get_folders                every indexed folder, at most 60,000
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sorvane-common/result.h"

namespace items {
class ItemIndexCells;
}

namespace custom_commands {

// The records whose actionType holds `action_type` exactly, in catalogue
// order, built afresh on each call; none without a type.
std::vector<nlohmann::json> load_instant_send_actions_impl(const std::optional<std::string>& action_type);

// Folder documents of the item index ("dir"), the most that get_folders
// lists.
inline constexpr std::size_t kFolderListLimit = 60'000;

struct InstantSendLists {
  // The installed applications, one-element value lists unwrapped (empty
  // when they cannot be listed).
  std::function<std::vector<nlohmann::json>()> applications;
  // The folder documents as a JSON array text, or the failure.
  std::function<sorvane::Result<std::string>()> folders;
};

// The lists of the item index in `cells`.
InstantSendLists item_index_lists(const items::ItemIndexCells& cells);

// The reply of load_instant_send_actions.
nlohmann::json load_instant_send_actions_reply(const std::optional<std::string>& action_type,
                                               const InstantSendLists& lists);

// The reply text of get_folders: the folder documents, or "[]" after printing
// "GET_ALL_FOLDERS_ERR: <error>" on `err` when they cannot be listed.
std::string get_folders_reply(const InstantSendLists& lists, std::ostream& err);

}  // namespace custom_commands
