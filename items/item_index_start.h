#pragma once
// The item index's start, on the main thread during the ready sequence: one
// start-up document per scanned application is made; when the index kept by
// an earlier start holds exactly these documents (kept_item_index.h), a copy
// of it is opened, else the index is made afresh and the documents added and
// committed (and kept for the next start). Either way the index lives in a
// new temporary folder, its writer has a budget of 15,000,000 bytes (one
// indexing worker), SEARCH_FIELDS is filled, the reader opened, then
// SEARCH_READER, ITEM_INDEX and INDEX_WRITER published in that order
// (item_index_cells.h).
//
// Further start-up documents (the built-in catalogue's) follow the
// applications' in the same commit and are kept with them: they are part of
// the fingerprint, so a start that reuses the kept index finds them there
// and commits nothing, where adding them to a reused index would make the
// start's first segment of its own.
//
// An index, writer or reader that cannot be made stops the program with the
// engine's error. A failed commit is dropped without a word: the documents
// then wait for the next commit made by someone else.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

#include "items/app_bundle.h"
#include "items/item_index_cells.h"
#include "items/item_schema.h"

namespace items {

inline constexpr std::size_t kItemIndexWriterBudget = 15'000'000;

// Appends the further start-up documents, made over the item fields.
using FurtherStartDocuments =
    std::function<void(const SearchFields& fields, std::vector<sorvane::DefaultDocument>& documents)>;

// The applications pass over records already scanned (the scan is the
// caller's), then `further`'s documents. A failed add writes "ERR adding
// app to search index -- <error>" on `err` and the next goes on. `warm`
// runs with every searcher of the reader (the first and each reload's)
// before it is handed out. `kept` is the folder of the kept index; empty,
// nothing is reused or kept. True when the published reader sees the
// start-up documents (the kept index reused, or the commit made).
bool start_item_index(const std::vector<AppRecord>& applications, ItemIndexCells& cells = item_index_cells(),
                      std::ostream& err = std::cerr, sorvane::IndexReader::BeforeInstallHook warm = nullptr,
                      const std::filesystem::path& kept = {}, const FurtherStartDocuments& further = nullptr);

}  // namespace items
