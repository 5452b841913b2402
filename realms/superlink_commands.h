#pragma once
// The superlink commands of the superlink list and editor:
//
//   create_superlink {form}          create_superlink_from_form (superlink_forms.h)
//   update_superlink {form}          update_superlink_from_form
//   delete_superlink {form}          delete_superlink_impl
//   evaluate_superlink {pref, blocks, paramData, fallbackUri?}
//                                    the filled address (superlink_template.h)
//   get_all_superlinks               every superlink document (at most 10,000)
//   get_superlink_icon_path {superlinkId}
//
// Creating and updating may wait for a favicon fetch (up to two 10 s curl
// runs): they are decoded on the main thread and run on the task pool.
#include <string>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "realms/superlink_icons.h"
#include "runtime/task_pool.h"

namespace realms {

// At most this many superlink documents are listed.
inline constexpr std::size_t kSuperlinkListLimit = 10'000;

void bind_superlink_commands(commands::CommandRegistry& registry, runtime::TaskPool& pool,
                             const SuperlinkContext& context = program_superlink_context());

// `form`: {dbid: the row id (a JSON integer), id: its item id text, icon?}.
// Removes the parameters, the row, the item document (committed, reader
// reloaded) and the item's realm rows; with `icon` also the stored icon
// file, when it lies in the icons folder. {"success": true}, or the common
// error reply "Missing Superlink ID" or "Failed to delete Superlink" (what
// was removed stays removed).
commands::args::DeleteSuperlink::Reply delete_superlink_impl(
    const nlohmann::json& form, const SuperlinkContext& context = program_superlink_context());

// The superlink documents as item_doc_to_json_text writes them, best first;
// [] when the index cannot be searched ("SEARCH_SUPERLINKS_ERR: <error>").
nlohmann::json get_all_superlinks_impl(const SuperlinkContext& context = program_superlink_context());

// The row's icon for "superlink-<id>" or "<id>": {"icon_path": path ("" for
// none), "success": true}; {"icon_path": null} when there is no such row.
nlohmann::json get_superlink_icon_path_impl(const std::string& superlink_id,
                                            const SuperlinkContext& context = program_superlink_context());

}  // namespace realms
