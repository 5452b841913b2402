#pragma once
// The search inside the open folder of the launcher's folder view: the
// command alt_vezo_search over the folder-navigation index (filled by
// navigate_to_folder). The query, folded (ASCII lower-cased, accents
// dropped), matches by prefix or whole term on the entry's name forms and
// words, and by a typo-tolerant word query on its name tokens; the best 100
// hits come back newest first, equal times in score order.
#include <string_view>

#include "commands/commands.h"
#include "files/files.h"
#include "search/search_command.h"

namespace search {

// The rows for `query`; "ALT_VEZO index not initialized!" before the index
// is open, or the engine's error text.
SearchOutcome folder_nav_search(files::FolderNavCells& cells, std::string_view query);

// Binds alt_vezo_search.
void bind_folder_nav_search(commands::CommandRegistry& registry, files::FolderNavCells& cells);

}  // namespace search
