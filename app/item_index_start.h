#pragma once
// The item index's start, on the main thread during the ready sequence. The
// index is made afresh at every start (a new temporary folder, never
// reopened) in two passes:
//
//   applications  scan the roots, create the index and its writer (budget
//                 15,000,000 bytes: one indexing worker), fill SEARCH_FIELDS,
//                 add one document per application, commit once, open the
//                 reader, then publish SEARCH_READER, ITEM_INDEX and
//                 INDEX_WRITER in that order (items/item_index_cells.h);
//   catalogue     under INDEX_WRITER's lock: one document per built-in item,
//                 commit once, then under SEARCH_READER's write lock reload
//                 the reader and print "Vantrel Commands initialized
//                 successfully" (lock order: writer, then reader).
//
// Between the passes other start-up steps run; they find the handles set.
// An index, writer or reader that cannot be made stops the program with the
// engine's error. A failed commit or reload is dropped without a word: the
// documents then wait for the next commit and reload made by someone else.
#include <cstddef>
#include <iostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/app_bundle.h"
#include "items/item_index_cells.h"

namespace app {

inline constexpr std::size_t kItemIndexWriterBudget = 15'000'000;
inline constexpr const char* kCommandsInitialized = "Vantrel Commands initialized successfully";

// The applications pass over records already scanned (the scan is the
// caller's, so a benchmark or a test can give its own). A failed add writes
// "ERR adding app to search index -- <error>" on `err` and the next goes on.
void start_item_index(const std::vector<items::AppRecord>& applications,
                      items::ItemIndexCells& cells = items::item_index_cells(), std::ostream& err = std::cerr);

// The catalogue pass over the records of builtins::builtin_catalog. A failed
// add prints "ERR adding command item to search index -- <error>" on `out`
// and the next goes on. The handles must be published (the program stops
// otherwise).
void index_builtin_catalogue(const nlohmann::json& catalogue, items::ItemIndexCells& cells = items::item_index_cells(),
                             std::ostream& out = std::cout);

}  // namespace app
