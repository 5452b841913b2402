#pragma once
// The engine's public surface: what a program built on it includes, in place
// of the headers of the individual pieces.
//
//   auto dir = create_temp_mmap_directory();        // a private index folder
//   auto index = create_index_in_dir(builder, dir->clone());
//   auto reader = IndexReader::open(*index);        // reloads on commit
//   auto hits = search_top_docs(*reader->searcher(), TermQuery(term, option), 10, 0);
//
// It holds the index and its folder, the writer, the reader and searcher,
// the schema and documents, the queries (term, boolean, phrase and phrase
// prefix, fuzzy, range, term set, all, boost, constant score), the
// collectors, the analyzers and their registry (TokenizerManager::get looks
// an analyzer up by name; get_field_entry_tokenizer finds a field's own),
// and the Executor that runs segment work on a pool.

#include "sorvane-common/result.h"
#include "sorvane/collector/fast_field_top_collector.h"
#include "sorvane/collector/search.h"
#include "sorvane/collector/top_score_collector.h"
#include "sorvane/collector/tweaked_top_score_collector.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/core/executor.h"
#include "sorvane/core/index.h"
#include "sorvane/directory/mmap_directory.h"
#include "sorvane/indexer/index_writer.h"
#include "sorvane/query/all_query.h"
#include "sorvane/query/boolean_query.h"
#include "sorvane/query/boost_query.h"
#include "sorvane/query/const_score_query.h"
#include "sorvane/query/explanation.h"
#include "sorvane/query/fuzzy_term_query.h"
#include "sorvane/query/occur.h"
#include "sorvane/query/phrase_prefix_query.h"
#include "sorvane/query/phrase_query.h"
#include "sorvane/query/query.h"
#include "sorvane/query/range_weight.h"
#include "sorvane/query/term_query.h"
#include "sorvane/query/term_set_query.h"
#include "sorvane/reader/index_reader.h"
#include "sorvane/reader/searcher.h"
#include "sorvane/schema/date_time.h"
#include "sorvane/schema/document.h"
#include "sorvane/schema/facet.h"
#include "sorvane/schema/owned_value.h"
#include "sorvane/schema/field.h"
#include "sorvane/schema/field_options.h"
#include "sorvane/schema/schema.h"
#include "sorvane/schema/stored_document.h"
#include "sorvane/schema/term.h"
#include "sorvane/tokenizer/analyzer.h"
#include "sorvane/tokenizer/field_analyzer.h"
#include "sorvane/tokenizer/filters.h"
#include "sorvane/tokenizer/token.h"
#include "sorvane/tokenizer/tokenizer_manager.h"
#include "sorvane/tokenizer/tokenizers.h"
