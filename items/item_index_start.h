#pragma once
// The item index's start, on the main thread during the ready sequence: one
// start-up document per scanned application is made; when the index kept by
// an earlier start holds exactly these documents (kept_item_index.h), a copy
// of it is opened, else the index is made afresh and the documents added and
// committed (and kept for the next start). Either way the index lives in a
// new temporary folder, its writer has a budget of 15,000,000 bytes (one
// indexing worker), SEARCH_FIELDS is filled, the reader opened, then
// SEARCH_READER, ITEM_INDEX and INDEX_WRITER published in that order
// (item_index_cells.h). The built-in catalogue follows later in the sequence
// through the published writer (builtins/catalog_index.h).
//
// An index, writer or reader that cannot be made stops the program with the
// engine's error. A failed commit is dropped without a word: the documents
// then wait for the next commit made by someone else.
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <vector>

#include "items/app_bundle.h"
#include "items/item_index_cells.h"

namespace items {

inline constexpr std::size_t kItemIndexWriterBudget = 15'000'000;

// The applications pass over records already scanned (the scan is the
// caller's). A failed add writes "ERR adding app to search index -- <error>"
// on `err` and the next goes on. `warm` runs with every searcher of the
// reader (the first and each reload's) before it is handed out. `kept` is
// the folder of the kept index; empty, nothing is reused or kept.
void start_item_index(const std::vector<AppRecord>& applications, ItemIndexCells& cells = item_index_cells(),
                      std::ostream& err = std::cerr, sorvane::IndexReader::BeforeInstallHook warm = nullptr,
                      const std::filesystem::path& kept = {});

}  // namespace items
