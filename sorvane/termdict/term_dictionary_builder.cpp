/*
 * Writes a term dictionary section front to back: keys go to the FST builder under consecutive
 * ordinals, while their TermInfos gather in the store writer until finish appends them behind the
 * FST.
 */
#include "sorvane/termdict/term_dictionary_builder.h"

#include "sorvane-common/little_endian.h"

namespace sorvane {

IoResult<TermDictionaryBuilder> TermDictionaryBuilder::create(Writer& sink) {
  SORVANE_ASSIGN_OR_RETURN(auto fst, FstBuilder::create(sink));
  return TermDictionaryBuilder(sink, std::move(fst));
}

IoResult<void> TermDictionaryBuilder::insert_key(std::span<const uint8_t> key) {
  // The ordinal counts accepted keys, so it matches the TermInfo's position in the store only if
  // one insert_value follows each successful insert_key.
  auto r = fst_.insert_output(key, next_ordinal_);
  if (!r) {
    const FstError& e = r.error();
    if (e.kind() == FstErrorKind::Io) return err(e.io_error());
    return err(IoError(IoErrorKind::Other, fst_error_display(e)));
  }
  ++next_ordinal_;
  return ok();
}

IoResult<void> TermDictionaryBuilder::finish_without_type() {
  if (auto r = fst_.finish(); !r) return r;
  // The store's length is known only now, so it is written behind the store.
  SORVANE_ASSIGN_OR_RETURN(auto store_len, store_.serialize(*sink_));
  std::vector<uint8_t> tail;
  write_u64(store_len, tail);
  write_u32(kFstVersion, tail);
  return sink_->write_all(tail);
}

IoResult<void> TermDictionaryBuilder::finish() {
  if (auto r = finish_without_type(); !r) return r;
  if (auto r = write_u32(kFstDictionary, *sink_); !r) return r;
  return sink_->flush();
}

}  // namespace sorvane
