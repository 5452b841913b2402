#pragma once
// TermDictionary: one field's terms in a segment, each mapped to its term
// ordinal (by an FST) and its TermInfo (by the term info store).
//
// Section layout (little-endian):
//   [FST, output = term ordinal][term info store]
//   [u64 store length][u32 FST version = 1][u32 dictionary type = 1]
// Type 2 (a sorted-string-table dictionary) is never written and refused.
// Ordinals are 0, 1, 2, ... in term (byte) order. Keys are a term's value
// bytes (the term without field id and type code).
//
// An opened dictionary is immutable and cheap to copy (it shares its bytes).
// The dictionary of a field without a section is TermDictionary::empty().

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sorvane-common/file_slice.h"
#include "sorvane-common/io_result.h"
#include "sorvane-fst/fst.h"
#include "sorvane-fst/fst_automaton.h"
#include "sorvane-fst/fst_stream.h"
#include "sorvane/termdict/term_info_store.h"

namespace sorvane {

class TermStreamerBuilder;

class TermDictionary {
 public:
  // Opens a whole section, dictionary-type word included.
  static IoResult<TermDictionary> open(const FileSlice& section);
  // Opens a section without its dictionary-type word.
  static IoResult<TermDictionary> open_without_type(const FileSlice& section);
  // The shared dictionary without terms (63 bytes, built once).
  static const TermDictionary& empty();

  uint64_t num_terms() const { return store_.num_terms(); }
  std::optional<uint64_t> term_ord(std::span<const uint8_t> key) const;
  std::optional<TermInfo> get(std::span<const uint8_t> key) const;
  TermInfo term_info_from_ord(uint64_t ordinal) const { return store_.get(ordinal); }

  // A streamer over all terms, to be narrowed with ge/gt/le/lt.
  TermStreamerBuilder range() const;
  // The terms `automaton` accepts; it must outlive the streams built.
  TermStreamerBuilder search(const FstAutomaton& automaton) const;

  const Fst& fst() const { return fst_; }
  const TermInfoStore& term_info_store() const { return store_; }

 private:
  TermDictionary(Fst fst, TermInfoStore store) : fst_(std::move(fst)), store_(std::move(store)) {}

  Fst fst_;
  TermInfoStore store_;
};

// The terms of a dictionary between bounds, accepted by an automaton, with
// their ordinals and TermInfos, in increasing byte order.
class TermStreamer {
 public:
  // Moves to the next term; false at the end (the current values stay).
  bool advance();

  std::span<const uint8_t> key() const { return key_; }
  uint64_t term_ord() const { return ord_; }
  const TermInfo& value() const { return info_; }

  // The same walk for an FstUnion: the next (key, ordinal).
  std::optional<std::pair<std::span<const uint8_t>, uint64_t>> next() {
    if (!advance()) return std::nullopt;
    return std::pair{key(), ord_};
  }

  // True when the walk ended at a damaged FST node.
  bool corrupted() const { return stream_.corrupted(); }

 private:
  friend class TermStreamerBuilder;
  TermStreamer(const TermDictionary& dict, FstStream stream) : dict_(&dict), stream_(std::move(stream)) {
    key_.reserve(100);
  }

  const TermDictionary* dict_;
  FstStream stream_;
  uint64_t ord_ = 0;
  std::vector<uint8_t> key_;
  TermInfo info_;
};

// Bounds of a term stream (unbounded until set). The dictionary (and the
// automaton, when one is given) must outlive the builder and its stream.
class TermStreamerBuilder {
 public:
  TermStreamerBuilder& ge(std::span<const uint8_t> key) { return set(lower_, FstBound::included(key)); }
  TermStreamerBuilder& gt(std::span<const uint8_t> key) { return set(lower_, FstBound::excluded(key)); }
  TermStreamerBuilder& le(std::span<const uint8_t> key) { return set(upper_, FstBound::included(key)); }
  TermStreamerBuilder& lt(std::span<const uint8_t> key) { return set(upper_, FstBound::excluded(key)); }

  TermStreamer into_stream() const { return TermStreamer(*dict_, FstStream(dict_->fst(), automaton_, lower_, upper_)); }

 private:
  friend class TermDictionary;
  TermStreamerBuilder(const TermDictionary& dict, const FstAutomaton* automaton)
      : dict_(&dict), automaton_(automaton) {}
  TermStreamerBuilder& set(FstBound& bound, FstBound value) {
    bound = std::move(value);
    return *this;
  }

  const TermDictionary* dict_;
  const FstAutomaton* automaton_;  // nullptr: every term
  FstBound lower_;
  FstBound upper_;
};

}  // namespace sorvane
