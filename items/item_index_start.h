#pragma once
// The item index's start, on the main thread during the ready sequence: the
// index is made afresh at every start (a new temporary folder, never
// reopened), its writer with a budget of 15,000,000 bytes (one indexing
// worker), SEARCH_FIELDS filled, one document per scanned application
// added, one commit, the reader opened, then SEARCH_READER, ITEM_INDEX and
// INDEX_WRITER published in that order (item_index_cells.h). The built-in
// catalogue follows later in the sequence through the published writer
// (builtins/catalog_index.h).
//
// An index, writer or reader that cannot be made stops the program with the
// engine's error. A failed commit is dropped without a word: the documents
// then wait for the next commit made by someone else.
#include <cstddef>
#include <iostream>
#include <vector>

#include "items/app_bundle.h"
#include "items/item_index_cells.h"

namespace items {

inline constexpr std::size_t kItemIndexWriterBudget = 15'000'000;

// The applications pass over records already scanned (the scan is the
// caller's). A failed add writes "ERR adding app to search index -- <error>"
// on `err` and the next goes on. `warm` runs with every searcher of the
// reader (the first and each reload's) before it is handed out.
void start_item_index(const std::vector<AppRecord>& applications, ItemIndexCells& cells = item_index_cells(),
                      std::ostream& err = std::cerr, sorvane::IndexReader::BeforeInstallHook warm = nullptr);

}  // namespace items
