/*
 * Opens the component files of one committed segment and serves per-field index readers, derived
 * values and store readers from the slices it took. Opening stops at the first component that
 * fails, and the reader object is built once all the parts are in hand. Afterwards the members
 * stay fixed apart from one cache, whose lock guards both its maps: look-ups share the lock,
 * inserts take it alone, and the slow work between a miss and an insert runs unlocked. The two
 * maps settle a race differently: the later field reader replaces the earlier, while the first
 * derived value stays.
 */
#include "sorvane/reader/segment_reader.h"

#include <mutex>
#include <string>

#include "sorvane/core/segment.h"

namespace sorvane {

namespace {

EngineResult<FileSlice> open_component(const Segment& segment, SegmentComponent component) {
  auto slice = segment.open_read(component);
  if (!slice) return err(EngineError::from_open_read(slice.error()));
  return std::move(*slice);
}

// Two kinds of failure stay apart here: a file that cannot be opened keeps its open-read error,
// while a file that opens but does not parse as a composite becomes an IoError.
EngineResult<CompositeFile> open_composite(const Segment& segment, SegmentComponent component) {
  SORVANE_ASSIGN_OR_RETURN(auto body, open_component(segment, component));
  auto file = CompositeFile::open(body);
  if (!file) return err(EngineError::io_error(file.error()));
  return std::move(*file);
}

// The alive bits recorded for the segment; none when the meta counts no
// deleted document (no file is read then).
EngineResult<std::optional<DeleteBitSet>> open_stored_alive(const Segment& segment) {
  // An empty optional is a normal result and means nothing is deleted. The size check below
  // therefore tests the optional first and lets that case through.
  auto set = open_delete_file(segment);
  if (!set) return set.take_err();
  // A set covering another number of documents would answer for doc ids
  // that are not the segment's (or have no bit for some of them).
  if (*set && (*set)->num_bits() != segment.meta().max_doc()) {
    return err(EngineError::data_corruption(DataCorruption::in_file(
        segment.relative_path(SegmentComponent::Delete), "Delete bitset has " + std::to_string((*set)->num_bits()) +
                                                             " bits but the segment has " +
                                                             std::to_string(segment.meta().max_doc()) + " documents")));
  }
  return set;
}

// Shared by the term dictionary and positions failures of `segment_inverted_index`; the tests
// compare this wording in full.
std::string section_missing(std::string_view field_name, std::string_view what) {
  return "Failed to open field " + std::string(field_name) + "'s " + std::string(what) +
         " in the composite file. Has the schema been modified?";
}

}  // namespace

// An indexed field that is neither text nor JSON gets Basic whatever else its type says.
// `segment_inverted_index` relies on the empty result to skip the postings look-up for a field
// that is not indexed.
std::optional<RecordOption> field_record_option(const FieldEntry& entry) {
  const FieldType& type = entry.field_type;
  if (!type.is_indexed()) return std::nullopt;
  if (type.kind() == FieldType::Kind::Text || type.kind() == FieldType::Kind::JsonObject) {
    return type.index_record_option();
  }
  return RecordOption::Basic;
}

// `num_docs_` reads the member `alive_`, because the parameter of that name has been moved from by
// then. This works because the class declares `alive_` before `num_docs_`, and members are
// initialised in declaration order. Without an alive set all documents count as alive.
SegmentReader::SegmentReader(SegmentId id, std::optional<uint64_t> delete_opstamp, CompositeFile terms,
                             CompositeFile postings, CompositeFile positions, FastFieldReaders fast_fields,
                             FieldNormReaders fieldnorms, FileSlice store, Schema schema,
                             std::optional<DeleteBitSet> alive, uint32_t max_doc)
    : segment_id_(id),
      delete_opstamp_(delete_opstamp),
      terms_(std::move(terms)),
      postings_(std::move(postings)),
      positions_(std::move(positions)),
      fast_fields_(std::move(fast_fields)),
      fieldnorms_(std::move(fieldnorms)),
      store_(std::move(store)),
      schema_(std::move(schema)),
      alive_(std::move(alive)),
      max_doc_(max_doc),
      num_docs_(alive_ ? alive_->num_alive_docs() : max_doc) {}

EngineResult<std::shared_ptr<const SegmentReader>> SegmentReader::open(const Segment& segment,
                                                                       std::optional<DeleteBitSet> extra_alive) {
  SORVANE_ASSIGN_OR_RETURN(auto terms, open_composite(segment, SegmentComponent::Terms));
  SORVANE_ASSIGN_OR_RETURN(auto store, open_component(segment, SegmentComponent::Store));
  SORVANE_ASSIGN_OR_RETURN(auto postings, open_composite(segment, SegmentComponent::Postings));
  // A segment may lack its positions file: then no field has positions.
  CompositeFile positions = CompositeFile::empty();
  // A positions body that opens but does not parse still fails the whole open. With the empty
  // composite the open succeeds, and the error comes later, when a field with postings is looked
  // up.
  if (auto body = segment.open_read(SegmentComponent::Positions)) {
    auto file = CompositeFile::open(*body);
    if (!file) return err(EngineError::io_error(file.error()));
    positions = std::move(*file);
  }
  Schema schema = segment.index().schema();
  SORVANE_ASSIGN_OR_RETURN(auto fast_body, open_component(segment, SegmentComponent::FastFields));
  auto fast = FastFieldReaders::open(fast_body, schema);
  if (!fast) return err(EngineError::io_error(fast.error()));
  SORVANE_ASSIGN_OR_RETURN(auto norms_body, open_component(segment, SegmentComponent::FieldNorms));
  SORVANE_ASSIGN_OR_RETURN(auto norms, FieldNormReaders::open(norms_body));
  SORVANE_ASSIGN_OR_RETURN(auto stored_alive, open_stored_alive(segment));
  // A document stays alive if both sets keep it. With three documents, a stored set without doc 1
  // and an extra set without doc 2 leave doc 0, so `num_docs` is 1.
  std::optional<DeleteBitSet> alive = intersect_alive_bitsets(std::move(stored_alive), std::move(extra_alive));
  return std::make_shared<const SegmentReader>(segment.id(), segment.meta().delete_opstamp(), std::move(terms),
                                               std::move(postings), std::move(positions), std::move(*fast),
                                               std::move(norms), std::move(store), std::move(schema), std::move(alive),
                                               segment.meta().max_doc());
}

EngineResult<std::shared_ptr<const InvertedIndexReader>> SegmentReader::segment_inverted_index(Field field) const {
  {
    // The shared lock ends with this block. It must be released before the insert below, since a
    // thread cannot take the same shared_mutex exclusively while it still holds it shared.
    std::shared_lock lock(cache_->mutex);
    auto it = cache_->readers.find(field);
    if (it != cache_->readers.end()) return it->second;
  }
  const FieldEntry& entry = schema_.get_field_entry(field);
  const std::optional<RecordOption> record = field_record_option(entry);
  // Postings decide whether the field has an index here at all, so their absence is an empty index
  // and not damage. Once they are found, `record` is known to hold a value, which makes the later
  // `*record` valid.
  std::optional<FileSlice> postings = record ? postings_.open_read(field) : std::nullopt;
  if (!postings) return InvertedIndexReader::empty(record.value_or(RecordOption::Basic));
  std::optional<FileSlice> terms = terms_.open_read(field);
  if (!terms)
    return err(
        EngineError::data_corruption(DataCorruption::comment_only(section_missing(entry.name, "term dictionary"))));
  std::optional<FileSlice> positions = positions_.open_read(field);
  if (!positions)
    return err(EngineError::data_corruption(DataCorruption::comment_only(section_missing(entry.name, "positions"))));
  SORVANE_ASSIGN_OR_RETURN(auto reader, InvertedIndexReader::open(*terms, *postings, *positions, *record));
  std::unique_lock lock(cache_->mutex);
  // Assignment replaces a reader that another thread inserted meanwhile. Callers holding the
  // replaced one keep it alive through their shared_ptr.
  cache_->readers[field] = reader;
  return reader;
}

std::shared_ptr<const void> SegmentReader::find_derived(std::string_view key) const {
  std::shared_lock lock(cache_->mutex);
  auto it = cache_->derived.find(std::string(key));
  // Null means a miss to `derived`, which is why a maker must not return null: such a value would
  // look missing on each call and be made again.
  return it == cache_->derived.end() ? nullptr : it->second;
}

std::shared_ptr<const void> SegmentReader::keep_derived(std::string_view key, std::shared_ptr<const void> value) const {
  std::unique_lock lock(cache_->mutex);
  // `try_emplace` leaves an existing entry alone, so the loser of a race gets the winner's value
  // back and its own is dropped.
  return cache_->derived.try_emplace(std::string(key), std::move(value)).first->second;
}

EngineResult<StoreReader> SegmentReader::get_store_reader(size_t cache_blocks) const {
  auto reader = StoreReader::open(store_, cache_blocks);
  if (!reader) return err(EngineError::io_error(reader.error()));
  return std::move(*reader);
}

}  // namespace sorvane
