#pragma once
// The page commands that list the installed applications as the item index
// knows them (main mode, each listing queried anew):
//   get_all_applications_on_system  the records with every value in a list;
//                                   a listing that fails answers the common
//                                   error reply with its text
//   get_all_applications_fuse       the same records with one-element lists
//                                   unwrapped; [] when the listing fails
#include "commands/commands.h"
#include "items/item_index_cells.h"

namespace items {

void bind_application_list_commands(commands::CommandRegistry& registry, const ItemIndexCells& cells);

}  // namespace items
