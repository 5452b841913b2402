#pragma once
// The built-in catalogue's pass of the item index's start, after the
// applications' pass has published the handles: under INDEX_WRITER's lock
// one document per record (builtin_record_to_document), one commit, then
// under SEARCH_READER's write lock the reader reloaded and "Vantrel Commands
// initialized successfully" printed (lock order: writer, then reader). A
// failed commit or reload is dropped without a word, and the line is not
// printed.
#include <iostream>

#include <nlohmann/json.hpp>

#include "items/items.h"

namespace builtins {

inline constexpr const char* kCommandsInitialized = "Vantrel Commands initialized successfully";

// A failed add prints "ERR adding command item to search index -- <error>"
// on `out` and the next record goes on. Unpublished handles stop the
// program.
void index_builtin_catalogue(const nlohmann::json& catalogue, items::ItemIndexCells& cells = items::item_index_cells(),
                             std::ostream& out = std::cout);

}  // namespace builtins
