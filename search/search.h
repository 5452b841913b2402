#pragma once
// Search as other subsystems use it: the query word data (abbreviation maps,
// synonym table, phrase variants), the word split of typed queries, and the
// builders of the item query and the content query.
#include "runtime/services.h"
#include "search/content_query.h"
#include "search/item_query.h"
#include "search/query_words.h"
#include "search/synonym_table.h"
#include "search/word_data.h"

namespace search {

// Start-up: an AfterSetup step "number words" builds the synonym table, so
// its first search never waits for it.
void install_search(runtime::Services& services);

}  // namespace search
