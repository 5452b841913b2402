/*
 * Opens a term dictionary from a file section and answers lookups and scans over it. The section
 * is parsed from its end: the dictionary type, then the FST version and the store length, which
 * tells where the FST stops and the term info store begins. A lookup takes two steps, from key to
 * ordinal in the FST and from ordinal to TermInfo in the store. TermStreamer pairs the same two
 * sources while it walks the keys.
 */
#include "sorvane/termdict/term_dictionary.h"

#include "sorvane-common/fatal.h"
#include "sorvane-common/little_endian.h"
#include "sorvane/termdict/term_dictionary_builder.h"

namespace sorvane {

namespace {
constexpr uint32_t kSSTableDictionary = 2;
}  // namespace

IoResult<TermDictionary> TermDictionary::open(const FileSlice& section) {
  if (section.len() < 4) return err(IoError::unexpected_eof());
  // The last 4 bytes hold the type; what precedes them is the form that open_without_type reads.
  const auto [body, type_slice] = section.split_from_end(4);
  SORVANE_ASSIGN_OR_RETURN(auto type_bytes, type_slice.read_all());
  const uint32_t type = load_u32_le(type_bytes.data());
  if (type == kSSTableDictionary) {
    return err(IoError(IoErrorKind::Other, "Unsupported dictionary type, compiled sorvane with Fst, but got SSTable"));
  }
  if (type != kFstDictionary) {
    return err(IoError(IoErrorKind::Other, "Unsupported dictionary type, found " + std::to_string(type)));
  }
  return open_without_type(body);
}

IoResult<TermDictionary> TermDictionary::open_without_type(const FileSlice& section) {
  if (section.len() < 12) return err(IoError::unexpected_eof());
  const auto [body, trailer_slice] = section.split_from_end(12);
  SORVANE_ASSIGN_OR_RETURN(auto trailer, trailer_slice.read_all());
  const uint64_t store_len = load_u64_le(trailer.data());
  const uint32_t version = load_u32_le(trailer.data() + 8);
  if (version != kFstVersion) {
    return err(IoError(IoErrorKind::Other, "Unsupported fst version, expected 1, found " + std::to_string(version)));
  }
  // Checked before the split, since a damaged length could ask for more bytes than the body has.
  if (store_len > body.len()) {
    return err(IoError::invalid_data("term info store length " + std::to_string(store_len) +
                                     " exceeds the dictionary section"));
  }
  // With a body of 100 bytes and a store length of 30, the FST is the first 70 bytes and the store
  // the last 30.
  const auto [fst_slice, store_slice] = body.split_from_end(store_len);
  SORVANE_ASSIGN_OR_RETURN(auto fst_bytes, fst_slice.read_all());
  auto fst = Fst::open(std::move(fst_bytes));
  if (!fst) return err(IoError::invalid_data("Fst data is corrupted: " + fst.error().debug()));
  SORVANE_ASSIGN_OR_RETURN(auto store, TermInfoStore::open(store_slice));
  return TermDictionary(std::move(*fst), std::move(store));
}

const TermDictionary& TermDictionary::empty() {
  // Never destroyed: a merge left running by a dropped writer can still
  // copy it while the process exits, after static destructors have run.
  static const TermDictionary& dict = *new TermDictionary([] {
    std::vector<uint8_t> bytes;
    VecWriter sink(bytes);
    // An empty dictionary is built in memory and opened again through the normal path, so it has
    // the same layout as one read from a file. The static initializer runs once, even when several
    // threads call this first.
    auto builder = TermDictionaryBuilder::create(sink);
    SORVANE_ASSERT(builder.ok());
    SORVANE_ASSERT(builder->finish_without_type().ok());
    auto opened = open_without_type(FileSlice::from_bytes(OwnedBytes::from_vector(std::move(bytes))));
    SORVANE_ASSERT(opened.ok());
    return std::move(*opened);
  }());
  return dict;
}

std::optional<uint64_t> TermDictionary::term_ord(std::span<const uint8_t> key) const {
  const auto ord = fst_.get(key);
  // Only a damaged dictionary has ordinals past its store.
  if (!ord || *ord >= store_.num_terms()) return std::nullopt;
  return ord;
}

std::optional<TermInfo> TermDictionary::get(std::span<const uint8_t> key) const {
  // Going through term_ord keeps its bound check in force, so the store is asked only for ordinals
  // below num_terms.
  const auto ord = term_ord(key);
  if (!ord) return std::nullopt;
  return store_.get(*ord);
}

TermStreamerBuilder TermDictionary::range() const { return TermStreamerBuilder(*this, nullptr); }

TermStreamerBuilder TermDictionary::search(const FstAutomaton& automaton) const {
  return TermStreamerBuilder(*this, &automaton);
}

bool TermStreamer::advance() {
  auto item = stream_.next();
  // At the end the key, ordinal and info keep the values of the last term, so callers must go by
  // the return value.
  if (!item) return false;
  // Copied into the streamer's own buffer, so the key no longer depends on the item from the
  // stream.
  key_.assign(item->first.begin(), item->first.end());
  ord_ = item->second;
  info_ = dict_->term_info_from_ord(ord_);
  return true;
}

}  // namespace sorvane
