/*
 * Merges segments by giving their alive documents new consecutive ids and rewriting norms,
 * postings, stores and fast fields under them. The doc mapping and its reverse maps are built
 * first and tie the steps together: norms look up old documents by new id, postings look up new
 * ids by old document. Vectors collected per input follow the order of readers_, so one segment
 * ordinal indexes them all. The norms must be finished before the postings, which read them back,
 * and the fast fields come last because they may consume the mapping. Counts and bounds from the
 * inputs are compared before they are relied on, and a mismatch ends the merge with a corruption
 * error.
 */
#include "sorvane/indexer/segment_merger.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "sorvane-columnar/column_type.h"
#include "sorvane-columnar/columnar_merge.h"
#include "sorvane-fst/fst_union.h"
#include "sorvane/core/corruption.h"
#include "sorvane/fieldnorm/fieldnorm.h"
#include "sorvane/fieldnorm/fieldnorm_writer.h"
#include "sorvane/store/store_reader.h"

namespace sorvane {

namespace {

// Marks a deleted document in the reverse maps. It can't collide with a real new id, since merged
// counts stay below 2^31.
constexpr uint32_t kNoDoc = std::numeric_limits<uint32_t>::max();
// A store with this many blocks is stacked rather than copied; counting
// stops one block later.
constexpr uint32_t kMinBlocksToStack = 6;

std::string segment_name(const SegmentReader& reader) { return reader.segment_id().uuid_string(); }

// The columns the schema asks every merged ".fast" file to hold, even
// without values: facets, and every other fast field except JSON fields.
std::vector<columnar::RequiredColumn> required_fast_columns(const Schema& schema) {
  std::vector<columnar::RequiredColumn> out;
  for (const FieldEntry& entry : schema.fields()) {
    using Kind = FieldType::Kind;
    using columnar::ColumnType;
    const Kind kind = entry.field_type.kind();
    // A facet field passes even when is_fast() is false; a JSON field is left out even when it is
    // fast.
    if (kind == Kind::JsonObject || (kind != Kind::Facet && !entry.is_fast())) continue;
    ColumnType type = ColumnType::Str;
    switch (kind) {
      case Kind::Text:
      case Kind::Facet: type = ColumnType::Str; break;
      case Kind::U64: type = ColumnType::U64; break;
      case Kind::I64: type = ColumnType::I64; break;
      case Kind::F64: type = ColumnType::F64; break;
      case Kind::Bool: type = ColumnType::Bool; break;
      case Kind::Date: type = ColumnType::DateTime; break;
      case Kind::Bytes: type = ColumnType::Bytes; break;
      case Kind::IpAddr: type = ColumnType::IpAddr; break;
      // The filter above has already skipped this kind; the continue belongs to the field loop,
      // not to the switch.
      case Kind::JsonObject: continue;
    }
    out.push_back({entry.name, type});
  }
  return out;
}

}  // namespace

EngineResult<uint32_t> merged_doc_count(uint64_t alive_docs) {
  // Compared in 64 bits before the cast below: 2147483647 documents pass and 2147483648 fail,
  // whereas a sum of 2^32 + 5 cast first would look like 5.
  if (alive_docs >= kMaxMergedDocs) {
    return err(EngineError::invalid_argument("The segment resulting from this merge would have " +
                                             std::to_string(alive_docs) + " docs,which exceeds the limit " +
                                             std::to_string(kMaxMergedDocs) + "."));
  }
  return static_cast<uint32_t>(alive_docs);
}

EngineResult<FieldNormReader> require_fieldnorm_reader(const FieldNormReaders& norms, const Schema& schema,
                                                       Field field) {
  // Two failures are kept apart: an error while looking up the section is passed on as it is,
  // while an absent section becomes the schema error below.
  SORVANE_ASSIGN_OR_RETURN(auto reader, norms.get_field(field));
  if (!reader) {
    return err(EngineError::schema_error("Field norm not found for field " + std::string(schema.get_field_name(field)) +
                                         ". Was the field set to record norm during indexing?"));
  }
  return std::move(*reader);
}

EngineResult<SegmentMerger> SegmentMerger::open(const Schema& schema, std::span<const Segment> segments) {
  std::vector<std::shared_ptr<const SegmentReader>> readers;
  uint64_t alive_docs = 0;
  for (const Segment& segment : segments) {
    // Decided from the metadata, so an empty segment costs no reader. The reader's own count is
    // tested again after opening. Skipped segments take no ordinal: with inputs A, B, C and B
    // empty, C gets ordinal 1, so ordinals index readers_ and not the given span.
    if (segment.meta().num_docs() == 0) continue;
    SORVANE_ASSIGN_OR_RETURN(auto reader, SegmentReader::open(segment));
    if (reader->num_docs() == 0) continue;
    alive_docs += reader->num_docs();
    readers.push_back(std::move(reader));
  }
  SORVANE_ASSIGN_OR_RETURN(auto max_doc, merged_doc_count(alive_docs));
  return SegmentMerger(schema, std::move(readers), max_doc);
}

// Fills both directions in one pass. Example: segment 0 has documents 0 to 2 with document 1
// deleted, and segment 1 has two documents. The mapping becomes (0,0), (0,2), (1,0), (1,1), and
// the reverse maps become {0, kNoDoc, 1} and {2, 3}.
void SegmentMerger::build_doc_mapping() {
  doc_mapping_.clear();
  doc_mapping_.reserve(max_doc_);
  reverse_maps_.assign(readers_.size(), {});
  for (uint32_t ord = 0; ord < readers_.size(); ++ord) {
    const SegmentReader& reader = *readers_[ord];
    std::vector<uint32_t>& reverse = reverse_maps_[ord];
    // Sized by max_doc, not by the alive count, because it is indexed by old doc id; slots that
    // add doesn't touch stay marked as deleted.
    reverse.assign(reader.max_doc(), kNoDoc);
    const auto add = [&](uint32_t doc) {
      // The size before the push is the new id, so this line must come before the push_back.
      reverse[doc] = static_cast<uint32_t>(doc_mapping_.size());
      doc_mapping_.push_back({ord, doc});
    };
    if (reader.num_deleted_docs() > 0) {
      AliveDocIter alive = reader.alive_bitset()->iter_alive();
      while (auto doc = alive.next()) add(*doc);
    } else {
      for (uint32_t doc = 0; doc < reader.max_doc(); ++doc) add(doc);
    }
  }
}

EngineResult<uint32_t> SegmentMerger::write(SegmentSerializer serializer) {
  // 1.
  build_doc_mapping();
  // max_doc_ came from the readers' counts, the mapping from their bitsets. write_fieldnorms fills
  // a buffer of max_doc_ bytes by walking the mapping, so a longer mapping would write past its
  // end.
  if (doc_mapping_.size() != max_doc_) {
    return err(corruption("The alive documents of the merged segments do not add up to their count"));
  }

  // 2.
  if (auto& fieldnorms = serializer.fieldnorms_serializer()) {
    SORVANE_TRY(write_fieldnorms(*fieldnorms));
    // Closed here rather than with the other files in step 7, because step 3 opens this component
    // for reading.
    if (auto r = serializer.close_fieldnorms(); !r) return err(EngineError::io_error(r.error()));
  }

  // 3.
  auto norms_body = serializer.segment().open_read(SegmentComponent::FieldNorms);
  if (!norms_body) return err(EngineError::from_open_read(norms_body.error()));
  SORVANE_ASSIGN_OR_RETURN(auto new_norms, FieldNormReaders::open(*norms_body));

  // 4.
  SORVANE_TRY(write_postings(serializer.postings_serializer(), new_norms));
  // 5.
  SORVANE_TRY(write_storable_fields(serializer.store_writer()));
  // 6.
  SORVANE_TRY(write_fast_fields(serializer.fast_field_write()));
  // 7.
  if (auto r = serializer.close(); !r) return err(EngineError::io_error(r.error()));
  // Equal to the mapping's size as checked in step 1, but the mapping itself may have been moved
  // away by step 6.
  return max_doc_;
}

EngineResult<void> SegmentMerger::write_fieldnorms(CompositeFileWriter& out) const {
  std::vector<FieldNormReader> inputs;
  // One buffer serves all fields: the mapping has exactly max_doc_ entries, so each field
  // overwrites every slot and nothing of the previous field remains.
  std::vector<uint8_t> ids(max_doc_);
  for (Field field = 0; field < schema_.num_fields(); ++field) {
    if (!field_records_fieldnorms(schema_.get_field_entry(field))) continue;
    inputs.clear();
    for (const auto& reader : readers_) {
      auto norms = require_fieldnorm_reader(reader->fieldnorm_readers(), schema_, field);
      if (!norms) return norms.take_err();
      // The loop below reads norms by old doc id, which can be anything below max_doc, so the
      // length must match before the reader is used.
      if (norms->num_docs() != reader->max_doc()) {
        return err(corruption("The field norms of field " + std::string(schema_.get_field_name(field)) +
                              " in segment " + segment_name(*reader) + " hold " + std::to_string(norms->num_docs()) +
                              " documents, not " + std::to_string(reader->max_doc())));
      }
      inputs.push_back(std::move(*norms));
    }
    for (size_t i = 0; i < doc_mapping_.size(); ++i) {
      // New document i takes the id stored for its old document. With the mapping entry (1, 4) at
      // i = 9, ids[9] is the id of document 4 in segment 1.
      ids[i] = inputs[doc_mapping_[i].segment_ord].fieldnorm_id(doc_mapping_[i].row_id);
    }
    if (auto r = out.write_field_section(field, ids); !r) return err(EngineError::io_error(r.error()));
  }
  return ok();
}

// Expects inverted to hold one reader per input in the order of readers_. Inputs with deletes
// can't use their recorded count as it stands, because it includes the tokens of deleted
// documents.
EngineResult<uint64_t> SegmentMerger::total_num_tokens(
    Field field, std::span<const std::shared_ptr<const InvertedIndexReader>> inverted) const {
  uint64_t total = 0;
  for (size_t ord = 0; ord < readers_.size(); ++ord) {
    const SegmentReader& reader = *readers_[ord];
    const uint64_t recorded = inverted[ord]->total_num_tokens();
    if (reader.num_deleted_docs() == 0) {
      total += recorded;
      continue;
    }
    // Asks the reader directly instead of using require_fieldnorm_reader, since a field without
    // norms is a normal case here and only leads to an estimate.
    auto norms = reader.fieldnorm_reader_for_field(field);
    if (!norms) return norms.take_err();
    if (!*norms) {
      // No norms: the recorded count scaled by the share of alive documents.
      const double share = static_cast<double>(reader.num_docs()) / static_cast<double>(reader.max_doc());
      // With 3 of 4 documents alive and 10 recorded tokens, 0.75 * 10 = 7.5 adds 7.
      total += static_cast<uint64_t>(std::floor(share * static_cast<double>(recorded)));
      continue;
    }
    const FieldNormReader& lengths = **norms;
    if (lengths.num_docs() != reader.max_doc()) {
      return err(corruption("The field norms of field " + std::string(schema_.get_field_name(field)) + " in segment " +
                            segment_name(reader) + " do not cover its documents"));
    }
    // Counting documents per norm id first means each id is turned into a length once, however
    // many documents share it. Three alive documents whose id stands for length 10 add 30.
    std::array<uint64_t, 256> histogram{};
    AliveDocIter alive = reader.alive_bitset()->iter_alive();
    while (auto doc = alive.next()) ++histogram[lengths.fieldnorm_id(*doc)];
    for (size_t id = 0; id < histogram.size(); ++id) {
      total += histogram[id] * id_to_fieldnorm(static_cast<FieldnormId>(id));
    }
  }
  return total;
}

EngineResult<void> SegmentMerger::write_postings(SegmentPostingsSerializer& out, const FieldNormReaders& new_norms) {
  std::vector<std::shared_ptr<const InvertedIndexReader>> inverted;
  for (Field field = 0; field < schema_.num_fields(); ++field) {
    SORVANE_ASSIGN_OR_RETURN(auto norms, new_norms.get_field(field));
    const std::optional<RecordOption> option = field_record_option(schema_.get_field_entry(field));
    // A field without a record option gets no postings section.
    if (!option) continue;

    inverted.clear();
    for (const auto& reader : readers_) {
      SORVANE_ASSIGN_OR_RETURN(auto field_reader, reader->segment_inverted_index(field));
      // Pushed in the order of readers_, so that inverted[ord], readers_[ord] and
      // reverse_maps_[ord] belong to the same segment.
      inverted.push_back(std::move(field_reader));
    }
    // The field serializer takes the total when it is opened, so it has to be known before the
    // first term is written.
    SORVANE_ASSIGN_OR_RETURN(auto total, total_num_tokens(field, inverted));

    auto field_out = out.open_field_serializer(field, *option, total, std::move(norms));
    if (!field_out) return err(EngineError::io_error(field_out.error()));
    if (auto r = write_field_postings(field, *option, *field_out, inverted); !r) return r;
    if (auto r = field_out->close_field(); !r) return err(EngineError::io_error(r.error()));
  }
  return ok();
}

// Walks the union of the inputs' term dictionaries and handles each term in two passes. The first
// opens the postings and counts alive documents, because new_term needs the final count up front;
// the second writes the documents under their new ids. Example: a term with 3 alive documents in
// segment 0, none in segment 1 and 2 in segment 2 is announced with 5 and written from segments 0
// and 2.
EngineResult<void> SegmentMerger::write_field_postings(
    Field field, RecordOption option, PostingsSerializer& out,
    std::span<const std::shared_ptr<const InvertedIndexReader>> inverted) {
  const std::string field_name(schema_.get_field_name(field));
  std::vector<TermStreamer> streams;
  streams.reserve(inverted.size());
  for (const auto& field_reader : inverted) streams.push_back(field_reader->terms().range().into_stream());
  FstUnion<TermStreamer> terms(std::move(streams));

  std::vector<FstUnionEntry> entries;
  struct Kept {
    uint32_t segment_ord;
    SegmentPostings postings;
  };
  std::vector<Kept> kept;

  while (auto term = terms.next()) {
    // The union gives each term's segments by term ordinal; postings are
    // walked in segment order so that new doc ids come out increasing.
    entries.assign(term->second.begin(), term->second.end());
    std::sort(entries.begin(), entries.end(),
              [](const FstUnionEntry& a, const FstUnionEntry& b) { return a.index < b.index; });

    kept.clear();
    uint64_t doc_freq = 0;
    for (const FstUnionEntry& entry : entries) {
      const auto ord = static_cast<uint32_t>(entry.index);
      const SegmentReader& reader = *readers_[ord];
      const TermDictionary& dictionary = inverted[ord]->terms();
      // The ordinal comes from the input's own dictionary data, so it is checked before it is used
      // to look up the term info.
      if (entry.output >= dictionary.num_terms()) {
        return err(corruption("A term ordinal of field " + field_name + " in segment " + segment_name(reader) +
                              " lies past its dictionary"));
      }
      auto postings = inverted[ord]->read_postings_from_term_info(dictionary.term_info_from_ord(entry.output), option);
      if (!postings) return postings.take_err();
      uint32_t alive = 0;
      if (reader.num_deleted_docs() == 0) {
        alive = postings->doc_freq();
        if (alive > reader.max_doc()) {
          return err(corruption("A term of field " + field_name + " in segment " + segment_name(reader) +
                                " has more documents than the segment"));
        }
      } else {
        // The count walks a copy, so that postings still stands at its first document when the
        // second pass starts.
        SegmentPostings walk = *postings;
        alive = walk.count(*reader.alive_bitset());
        if (auto e = walk.error()) return err(*e);
      }
      if (alive == 0) continue;
      // Summed in 64 bits, then held against max_doc_ below, so the cast to 32 bits in new_term
      // loses nothing.
      doc_freq += alive;
      kept.push_back({ord, std::move(*postings)});
    }
    if (kept.empty()) continue;
    if (doc_freq > max_doc_) {
      return err(corruption("A term of field " + field_name + " has more documents than the merged segment"));
    }

    // new_term takes one flag for the whole term, so segments with and without frequencies can't
    // be mixed under it.
    const bool has_freqs = kept.front().postings.block_cursor().freq_reading_option() == FreqReadingOption::ReadFreq;
    for (const Kept& k : kept) {
      if ((k.postings.block_cursor().freq_reading_option() == FreqReadingOption::ReadFreq) != has_freqs) {
        return err(corruption("Term freqs are inconsistent across segments"));
      }
    }

    if (auto r = out.new_term(term->first, static_cast<uint32_t>(doc_freq), has_freqs); !r) {
      return err(EngineError::io_error(r.error()));
    }
    uint32_t written = 0;
    uint64_t last_new_doc = 0;
    for (Kept& k : kept) {
      const std::vector<uint32_t>& reverse = reverse_maps_[k.segment_ord];
      SegmentPostings& postings = k.postings;
      for (DocId doc = postings.doc(); doc != TERMINATED; doc = postings.advance()) {
        // The old id is tested against the map before it indexes it.
        if (doc >= reverse.size()) {
          return err(corruption("A posting of field " + field_name + " in segment " +
                                segment_name(*readers_[k.segment_ord]) + " names document " + std::to_string(doc) +
                                " past the segment's end"));
        }
        const uint32_t new_doc = reverse[doc];
        if (new_doc == kNoDoc) continue;
        // New ids rise with the old ids inside a segment and from one segment to the next, so a
        // repeat or a step back means the posting list itself is out of order. The test on written
        // lets new document 0 come first although last_new_doc starts at 0.
        if (written > 0 && new_doc <= last_new_doc) {
          return err(corruption("The postings of a term of field " + field_name + " are out of order"));
        }
        // Refuses a document beyond the count already given to new_term.
        if (++written > doc_freq) {
          return err(corruption("A term of field " + field_name + " has more documents than its postings count"));
        }
        last_new_doc = new_doc;
        IoResult<void> r = ok();
        if (has_freqs) {
          positions_.clear();
          if (auto loaded = postings.load_positions(0, positions_); !loaded) return loaded;
          gaps_.clear();
          uint32_t previous = 0;
          for (uint32_t position : positions_) {
            // write_doc gets differences, not positions: 3, 7, 12 become 3, 4, 5.
            gaps_.push_back(position - previous);
            previous = position;
          }
          r = out.write_doc(new_doc, postings.term_freq(), gaps_);
        } else {
          r = out.write_doc(new_doc, 0, {});
        }
        if (!r) return err(EngineError::io_error(r.error()));
      }
      // TERMINATED alone doesn't tell a finished list from one cut short by damage, so the error
      // is asked for after the walk.
      if (auto e = postings.error()) return err(*e);
    }
    if (auto r = out.end_term(); !r) return err(EngineError::io_error(r.error()));
  }
  // The union's next() gives a term or nothing, so a damaged stream looks like one that has ended.
  // It is detected here, once the union has run out.
  for (const TermStreamer& stream : terms.streams()) {
    if (stream.corrupted()) return err(corruption("The term dictionary of field " + field_name + " is damaged"));
  }
  return ok();
}

// Documents are appended without an id; their place in the store is their new id. Inputs must
// therefore be taken in the order of readers_ and documents in increasing old id, as in the doc
// mapping.
EngineResult<void> SegmentMerger::write_storable_fields(StoreWriter& out) const {
  // Adds context to I/O errors and passes other errors on unchanged.
  const auto read_error = [](const EngineError& e) {
    if (const IoError* io = e.io()) {
      return EngineError::io_error(io->with_context("error when reading block in doc store"));
    }
    return e;
  };
  for (const auto& reader_ptr : readers_) {
    const SegmentReader& reader = *reader_ptr;
    auto store = reader.get_store_reader(kMergeCacheBlocks);
    if (!store) return err(read_error(store.error()));

    if (reader.num_deleted_docs() == 0) {
      // Walk the checkpoints (skip index only, no block is read): the count
      // decides stacking, and the last one must end at the segment's end.
      SkipLayerCursor checkpoints = store->checkpoints();
      uint32_t blocks = 0;
      uint32_t end = 0;
      for (;;) {
        auto checkpoint = checkpoints.next();
        if (!checkpoint) return err(read_error(EngineError::io_error(checkpoint.error())));
        if (!*checkpoint) break;
        ++blocks;
        end = (*checkpoint)->doc_end;
      }
      if (blocks >= kMinBlocksToStack) {
        // Stacking takes whole blocks without looking at single documents, so the end of the last
        // checkpoint is what vouches for the count. Stores with fewer blocks fall through to the
        // copy below, which counts for itself.
        if (end != reader.max_doc()) {
          return err(corruption("The document store of segment " + segment_name(reader) + " holds " +
                                std::to_string(end) + " documents, not " + std::to_string(reader.max_doc())));
        }
        if (auto r = out.stack_store(*store); !r) return err(EngineError::io_error(r.error()));
        continue;
      }
    }

    // Null when nothing is deleted, so that the iterator filters nothing.
    const DeleteBitSet* alive = reader.num_deleted_docs() > 0 ? &*reader.alive_bitset() : nullptr;
    StoreDocumentIter docs = store->iter_document_bytes(alive);
    uint32_t copied = 0;
    for (;;) {
      auto doc = docs.next();
      if (!doc) return err(read_error(doc.error()));
      if (!*doc) break;
      // Stops before the surplus document is appended. With 3 alive documents expected, a fourth
      // sets copied to 4 and leaves the loop, and the check below reports "more".
      if (++copied > reader.num_docs()) break;
      if (auto r = out.append_document((*doc)->bytes()); !r) return err(EngineError::io_error(r.error()));
    }
    if (copied != reader.num_docs()) {
      return err(corruption("The document store of segment " + segment_name(reader) + " holds " +
                            (copied > reader.num_docs() ? "more" : std::to_string(copied)) + " alive documents, not " +
                            std::to_string(reader.num_docs())));
    }
  }
  return ok();
}

// One input with deletes is enough to put the whole merge in doc-mapping order. Without deletes
// the mapping is plain concatenation, so stacking gives the same rows: after a segment of 3 rows,
// row 1 of the next one is row 4 either way.
EngineResult<void> SegmentMerger::write_fast_fields(Writer& out) {
  std::vector<std::shared_ptr<const columnar::ColumnarReader>> columnars;
  std::vector<std::optional<DeleteBitSet>> alive_bitsets;
  bool has_deletes = false;
  for (const auto& reader : readers_) {
    const auto& columnar = reader->fast_fields().columnar_ptr();
    // Rows are doc ids: a columnar of another length would shift the
    // values of every later segment.
    if (columnar->num_rows() != reader->max_doc()) {
      return err(corruption("The fast fields of segment " + segment_name(*reader) + " hold " +
                            std::to_string(columnar->num_rows()) + " rows, not " + std::to_string(reader->max_doc())));
    }
    columnars.push_back(columnar);
    const bool deletes = reader->num_deleted_docs() > 0;
    // Inputs without deletes still get an empty slot, which keeps the list aligned with columnars.
    alive_bitsets.push_back(deletes ? reader->alive_bitset() : std::nullopt);
    has_deletes = has_deletes || deletes;
  }
  // The doc mapping has served every earlier step: the row order takes it.
  const columnar::MergeRowOrder order =
      has_deletes ? columnar::MergeRowOrder::shuffled(std::move(doc_mapping_), std::move(alive_bitsets))
                  : columnar::MergeRowOrder::stack(columnar::merge_row_mapping_new(columnars));
  // From here on doc_mapping_ may have been moved from, so nothing after this may rely on it.
  const std::vector<columnar::RequiredColumn> required = required_fast_columns(schema_);
  if (auto r = columnar::merge_columnars(columnars, required, order, out); !r) {
    return err(EngineError::io_error(r.error()));
  }
  return ok();
}

}  // namespace sorvane
