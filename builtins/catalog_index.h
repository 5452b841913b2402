#pragma once
// The built-in catalogue in the item index: one document per record
// (builtin_record_to_document).
//
// The start adds them with the applications' documents
// (append_builtin_catalogue_documents as the item index's further start-up
// documents, items/item_index_start.h), and so keeps them with the kept
// index; "Vantrel Commands initialized successfully" ends its ready
// sequence when the published reader sees them.
//
// index_builtin_catalogue adds them to an index already published: under
// INDEX_WRITER's lock the documents, one commit, then under SEARCH_READER's
// write lock the reader reloaded and the line printed (lock order: writer,
// then reader). A failed commit or reload is dropped without a word, and the
// line is not printed.
#include <iostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/items.h"

namespace builtins {

inline constexpr const char* kCommandsInitialized = "Vantrel Commands initialized successfully";

// Appends one document per record of `catalogue`.
void append_builtin_catalogue_documents(const nlohmann::json& catalogue, const items::SearchFields& fields,
                                        std::vector<sorvane::DefaultDocument>& documents);

// A failed add prints "ERR adding command item to search index -- <error>"
// on `out` and the next record goes on. Unpublished handles stop the
// program.
void index_builtin_catalogue(const nlohmann::json& catalogue, items::ItemIndexCells& cells = items::item_index_cells(),
                             std::ostream& out = std::cout);

}  // namespace builtins
