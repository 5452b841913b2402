#pragma once
// TermDictionaryBuilder: writes one field's term dictionary section (layout
// in term_dictionary.h) to a sink: insert_key and insert_value for each term,
// in increasing key order, then finish.

#include <cstdint>
#include <span>

#include "sorvane-common/io_result.h"
#include "sorvane-common/writer.h"
#include "sorvane-fst/fst_builder.h"
#include "sorvane/termdict/term_info_store.h"

namespace sorvane {

// The words a term dictionary section starts with: the kind of dictionary,
// then, for an FST one, its version. Written by the builder, checked by
// TermDictionary::open.
inline constexpr uint32_t kFstDictionary = 1;
inline constexpr uint32_t kFstVersion = 1;

class TermDictionaryBuilder {
 public:
  // Writes the FST header to `sink`, which must outlive the builder.
  static IoResult<TermDictionaryBuilder> create(Writer& sink);

  // Adds the next term with the next ordinal. A key not greater than the
  // previous one fails with an I/O error of kind Other carrying the FST
  // error; the ordinal is then not consumed.
  IoResult<void> insert_key(std::span<const uint8_t> key);
  // The TermInfo of the key inserted last.
  void insert_value(const TermInfo& info) { store_.write_term_info(info); }

  // Writes the rest of the FST, the term info store, its length, the FST
  // version and the dictionary type.
  IoResult<void> finish();
  // The same without the dictionary-type word.
  IoResult<void> finish_without_type();

  uint64_t num_terms() const { return next_ordinal_; }

 private:
  TermDictionaryBuilder(Writer& sink, FstBuilder fst) : sink_(&sink), fst_(std::move(fst)) {}

  Writer* sink_;
  FstBuilder fst_;
  TermInfoStoreWriter store_;
  uint64_t next_ordinal_ = 0;
};

}  // namespace sorvane
