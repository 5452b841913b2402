#pragma once
// The documents of every term a dictionary stream yields, as a bitset of
// the segment: how the automaton and range weights gather their matches.
//
// Postings are read doc ids only, block by block, each block's docs set in
// the bitset without a per-doc cursor. A doc id at or beyond max_doc, or a
// dictionary or postings walk that ended on damaged bytes, is the data
// corruption error; nothing is read outside the segment's bytes.

#include <cstdint>
#include <optional>

#include "sorvane/core/engine_error.h"
#include "sorvane/postings/inverted_index_reader.h"
#include "sorvane/query/bitset.h"
#include "sorvane/termdict/term_dictionary.h"

namespace sorvane {

// ORs into a bitset of max_doc bits the docs of the stream's terms, taking
// at most `limit` terms (every term when absent).
EngineResult<BitSet> collect_stream_docs(const InvertedIndexReader& inverted, TermStreamer& stream, uint32_t max_doc,
                                         std::optional<uint64_t> limit = std::nullopt);

}  // namespace sorvane
