#pragma once
// The engine's types by name only, for headers that pass them by reference
// or pointer, hold them behind a pointer, or name them in declarations. A
// source that builds, reads or calls them includes sorvane/sorvane.h.
//
//   sorvane::Result<sorvane::Index> open_item_index();   // fine here
//   void add(sorvane::IndexWriter& writer, sorvane::DefaultDocument doc);
//
// Field and DocId are plain integers and EngineResult a Result, so those
// come whole. So do IndexWriter and IndexReader: each is a pointer to its
// shared state, so a holder can keep one by value, while calling them
// needs sorvane/sorvane.h all the same.

#include <cstdint>

#include "sorvane-common/result.h"
#include "sorvane/core/doc_id.h"
#include "sorvane/core/engine_result.h"
#include "sorvane/indexer/index_writer.h"
#include "sorvane/reader/index_reader.h"
#include "sorvane/schema/field.h"

namespace sorvane {

// The index and its folder.
class Index;
struct IndexBuilder;
class IndexDirectory;
class MmapDirectory;
class Searcher;
class SegmentReader;
class Executor;

// Schema and documents.
class Schema;
class Term;
class DefaultDocument;
class OwnedValue;

// Queries.
class Query;
class BooleanQuery;
enum class Occur : std::uint8_t;

// Collectors.
struct DocAddress;
template <typename Value, typename Key>
struct TopKEntry;
using ScoredHit = TopKEntry<float, DocAddress>;
class ScoreTweaker;
class SegmentScoreTweak;

// Analyzers.
class Analyzer;
class TokenizerManager;

}  // namespace sorvane
