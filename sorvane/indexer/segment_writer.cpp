/*
 * Turns documents into the files of one segment. for_segment() builds a writer for each kind of
 * data, add_document() passes every document to them under the next document id, and finalize()
 * writes out what they gathered and closes the files. Terms of all fields go into one shared
 * indexing context, keyed by a prefix that starts with the field id, so sorting them at the end
 * brings each field's terms together. Stored values go to the store document by document, while
 * field norms, postings and fast fields are serialized in finalize(), norms first because the
 * postings read them.
 */
#include "sorvane/indexer/segment_writer.h"

#include <algorithm>

#include "sorvane-common/big_endian.h"
#include "sorvane/fieldnorm/fieldnorm_reader.h"
#include "sorvane/schema/stored_document.h"
#include "sorvane/schema/term.h"
#include "sorvane/tokenizer/pre_tokenized_string.h"
#include "sorvane/tokenizer/tokenizers.h"

namespace sorvane {

namespace {

// The value kind a field of this type must hold (non-text fields).
NodeType expected_node_type(FieldType::Kind kind) {
  // Text and JSON fields return from index_field() before this is asked, so they need no case of
  // their own.
  switch (kind) {
    case FieldType::Kind::U64: return NodeType::U64;
    case FieldType::Kind::I64: return NodeType::I64;
    case FieldType::Kind::F64: return NodeType::F64;
    case FieldType::Kind::Bool: return NodeType::Bool;
    case FieldType::Kind::Date: return NodeType::Date;
    case FieldType::Kind::Bytes: return NodeType::Bytes;
    case FieldType::Kind::IpAddr: return NodeType::IpAddr;
    case FieldType::Kind::Facet: return NodeType::Facet;
    default: return NodeType::Null;
  }
}

EngineError expected_type_error(const FieldEntry& entry) {
  return EngineError::schema_error("Expected a " + std::string(term_type_name(entry.field_type.value_type())) +
                                   " for field \"" + entry.name + "\"");
}

}  // namespace

// Refuses a budget below the minimum, otherwise answers a power of two from 1,024 to 32,768 for
// the term table.
EngineResult<size_t> compute_initial_table_size(size_t per_thread_memory_budget) {
  if (per_thread_memory_budget < kMinPerThreadMemoryBudget) {
    return err(
        EngineError::invalid_argument("per thread memory budget (=" + std::to_string(per_thread_memory_budget) +
                                      ") is too small. Raise the memory budget or lower the number of threads."));
  }
  const size_t table_budget = per_thread_memory_budget / 3;
  size_t buckets = size_t{1} << 10;
  // Each larger power that fits overwrites the last, so the largest one wins. With a table budget
  // of 200,000 the answer is 16,384, since 8 * 16,384 = 131,072 is below it and 8 * 32,768 =
  // 262,144 is not.
  for (int k = 11; k <= 15; ++k) {
    if (8 * (size_t{1} << k) < table_budget) buckets = size_t{1} << k;
  }
  return buckets;
}

EngineResult<SegmentWriter> SegmentWriter::for_segment(size_t per_thread_memory_budget, const Segment& segment,
                                                       std::shared_ptr<ArenaPool> pool) {
  // The budget is checked before the serializer is created, so a refused budget leaves nothing
  // begun for the segment.
  auto buckets = compute_initial_table_size(per_thread_memory_budget);
  if (!buckets) return err(buckets.error());
  const Index& index = segment.index();
  const Schema& schema = index.schema();

  auto serializer = SegmentSerializer::for_segment(segment, index.settings());
  if (!serializer) return err(serializer.error());

  PerFieldPostingsWriter postings(schema);

  std::vector<Analyzer> analyzers;
  analyzers.reserve(schema.num_fields());
  // One analyzer is stored per field, text or not, because index_field() looks them up by field
  // id. Fields without text indexing take "default" to keep the positions aligned, so that name
  // must be registered too.
  for (const FieldEntry& entry : schema.fields()) {
    const TextFieldIndexing* indexing = entry.field_type.text_indexing();
    const std::string name = indexing ? indexing->tokenizer : "default";
    auto analyzer = index.tokenizers().get(name);
    if (!analyzer) return err(EngineError::schema_error("Error getting tokenizer for field: " + entry.name));
    analyzers.push_back(std::move(*analyzer));
  }

  // The context takes a copy of the pool pointer and the fast field writer below takes the
  // original, so both share one pool. The order matters, since pool is empty after the move.
  auto ctx = std::make_unique<IndexingContext>(*buckets, pool);
  FieldnormWriter fieldnorms = FieldnormWriter::for_schema(schema);
  auto fast = FastFieldWriter::from_schema(schema, index.fast_field_tokenizers(), std::move(pool));
  if (!fast) return err(fast.error());

  return SegmentWriter(schema, std::move(*serializer), std::move(ctx), std::move(postings), std::move(analyzers),
                       std::move(fieldnorms), std::move(*fast));
}

size_t SegmentWriter::mem_usage() {
  return ctx_->mem_usage() + fast_.mem_usage() + fieldnorms_.mem_usage() + serializer_.store_writer().memory_in_use();
}

EngineResult<void> SegmentWriter::add_document(const DefaultDocument& doc) {
  // The id is the number of documents added so far. The count goes up only after the last step has
  // succeeded, so each step of one document sees the same id.
  const uint32_t doc_id = max_doc_;

  // 1. Fast fields, in document order; values of other fields are not
  // decoded here.
  for (const DocEntry& entry : doc.entries()) {
    if (!fast_.is_fast(entry.field())) continue;
    if (auto r = fast_.add_value(doc_id, entry.field(), doc.read_value(entry.addr())); !r) return r;
  }

  // 2.-3. Terms and field norms, one run of values per field in increasing
  // field id. Documents usually list their fields in order already; only
  // the others are copied and sorted.
  const auto by_field = [](const DocEntry& a, const DocEntry& b) { return a.field_id < b.field_id; };
  std::span<const DocEntry> entries = doc.entries();
  if (!std::is_sorted(entries.begin(), entries.end(), by_field)) {
    sorted_entries_.assign(entries.begin(), entries.end());
    // The sort must be stable: values of one field keep their document order, on which token
    // positions depend. Fields 2, 0, 2 with values a, b, c become 0:b, 2:a, 2:c.
    std::stable_sort(sorted_entries_.begin(), sorted_entries_.end(), by_field);
    entries = sorted_entries_;
  }
  // All values of a field go to index_field() in one call, because it records one norm per
  // document and field and carries positions from value to value. Entries of fields 0, 2, 2 make
  // two calls, with one value and then two.
  for (size_t start = 0; start < entries.size();) {
    const Field field = entries[start].field();
    size_t end = start + 1;
    while (end < entries.size() && entries[end].field() == field) ++end;
    if (auto r = index_field(doc_id, doc, field, entries.subspan(start, end - start)); !r) return r;
    start = end;
  }

  // 4. Stored fields: VInt count, then (u32 LE field id, value) per stored
  // value, written straight into the store's open block.
  std::vector<uint8_t>& block = serializer_.store_writer().begin_document();
  // Works from the document itself, not from the sorted entries. It runs for every document, so
  // one without stored values still takes its place in the store.
  if (auto r = serialize_stored_document(doc, schema_, block); !r) return err(EngineError::io_error(r.error()));
  if (auto r = serializer_.store_writer().end_document(); !r) return err(EngineError::io_error(r.error()));

  // 5.
  ++max_doc_;
  return ok();
}

// Adds one field's values of one document to the postings. An unindexed field is left without
// terms and without a norm. Text, facet and JSON fields return from their own case; the other
// kinds go on to the loop at the end, which makes one term per value.
EngineResult<void> SegmentWriter::index_field(uint32_t doc, const DefaultDocument& document, Field field,
                                              std::span<const DocEntry> run) {
  const FieldEntry& entry = schema_.get_field_entry(field);
  const FieldType& type = entry.field_type;
  if (!type.is_indexed()) return ok();

  term_buffer_.clear();
  // The term starts with the field id in four big-endian bytes and one type byte, the five of
  // kPrefixLen. Big-endian makes byte order follow the field id: field 3 gives 00 00 00 03 and
  // then the type.
  append_u32_be(term_buffer_, field);
  term_buffer_.push_back(static_cast<char>(type.value_type()));
  constexpr size_t kPrefixLen = 5;

  PostingsWriter& writer = postings_.get_for_field(field);
  switch (type.kind()) {
    case FieldType::Kind::Text: {
      // One state serves all values of the field, so positions go on from one value to the next
      // and num_tokens ends as the total that is recorded as the norm.
      PositionState state;
      for (const DocEntry& e : run) {
        ReferenceValue value = document.read_value(e.addr());
        if (const auto* text = std::get_if<std::string_view>(&value)) {
          writer.queue_text(doc, analyzers_[field].token_stream(*text), term_buffer_, *ctx_, state);
        } else if (auto* pre = std::get_if<PreTokenizedString>(&value)) {
          // Moves the tokens out of the decoded local value, which is why value is not const here.
          PreTokenizedStream tokens(std::move(*pre));
          writer.queue_text(doc, tokens, term_buffer_, *ctx_, state);
        }
        // Other kinds in a text field are not indexed.
      }
      fieldnorms_.record(doc, field, state.num_tokens);
      return ok();
    }
    case FieldType::Kind::Facet: {
      if (!facet_analyzer_) facet_analyzer_.emplace(Analyzer::build(FacetTokenizer{}));
      for (const DocEntry& e : run) {
        ReferenceValue value = document.read_value(e.addr());
        const auto* facet = std::get_if<FacetRef>(&value);
        // Unlike a text field, which skips values of another kind, a facet field fails the whole
        // document.
        if (!facet) return err(expected_type_error(entry));
        // Each facet starts with a fresh state, so positions do not run on between facets. No norm
        // is recorded for the field.
        PositionState state;
        writer.index_text(doc, facet_analyzer_->token_stream(facet->encoded), term_buffer_, *ctx_, state);
      }
      return ok();
    }
    case FieldType::Kind::JsonObject: {
      // The states are cleared once per document and the path once per value, so several JSON
      // values in the same field share their position states.
      json_states_.clear();
      for (const DocEntry& e : run) {
        json_path_.clear();
        json_path_.set_expand_dots(type.json_object_options()->expand_dots_enabled);
        index_json_value(doc, document.read_value(e.addr()), writer, term_buffer_, json_path_, json_states_,
                         analyzers_[field], *ctx_);
      }
      return ok();
    }
    default: break;
  }

  const NodeType expected = expected_node_type(type.kind());
  for (const DocEntry& e : run) {
    const ReferenceValue value = document.read_value(e.addr());
    if (node_type(value) != expected) return err(expected_type_error(entry));
    // Cuts off the previous value and keeps the prefix, so each term is the prefix plus one value.
    // The U64 300 appends 00 00 00 00 00 00 01 2C, which makes 13 bytes, and big-endian keeps byte
    // order equal to numeric order.
    term_buffer_.resize(kPrefixLen);
    switch (expected) {
      case NodeType::U64: append_u64_be(term_buffer_, std::get<uint64_t>(value)); break;
      case NodeType::I64: append_u64_be(term_buffer_, i64_to_u64(std::get<int64_t>(value))); break;
      case NodeType::F64: append_u64_be(term_buffer_, f64_to_u64(std::get<double>(value))); break;
      case NodeType::Bool: append_u64_be(term_buffer_, std::get<bool>(value) ? 1 : 0); break;
      case NodeType::Date:
        // Terms hold whole seconds, so 1.2 s and 1.9 s after the epoch become the same term. The
        // fast field writer was given the value before this cut.
        append_u64_be(term_buffer_, i64_to_u64(std::get<DateTime>(value).truncate_to_seconds().nanos));
        break;
      case NodeType::Bytes: term_buffer_.append(std::get<BytesRef>(value).bytes); break;
      case NodeType::IpAddr: {
        const Ipv6Addr& ip = std::get<Ipv6Addr>(value);
        term_buffer_.append(reinterpret_cast<const char*>(ip.data()), ip.size());
        break;
      }
      default: break;
    }
    writer.subscribe(doc, 0, as_bytes(term_buffer_), *ctx_);
  }
  term_buffer_.resize(kPrefixLen);
  // The norm of these fields is the number of values, so three numbers in one document record 3.
  fieldnorms_.record(doc, field, static_cast<uint32_t>(run.size()));
  return ok();
}

EngineResult<void> SegmentWriter::finalize_postings() {
  // Text tokens may still be queued in the writers. They must reach the context before the terms
  // are sorted below, or they would be missing from the postings.
  for (size_t field = 0; field < postings_.num_fields(); ++field) {
    postings_.get_for_field(static_cast<Field>(field)).flush_queued(*ctx_);
  }
  const std::vector<TermRecord> records = sorted_term_records(*ctx_);
  SegmentPostingsSerializer& out = serializer_.postings_serializer();
  // Records are sorted by field first, so each run is one field. A field without a term has no run
  // and no field serializer is opened for it.
  for (size_t start = 0; start < records.size();) {
    const uint32_t field = records[start].field();
    size_t end = start + 1;
    while (end < records.size() && records[end].field() == field) ++end;

    // The norms just written are still in fieldnorms_, which outlives the
    // field serializer, so the reader borrows the buffer without an owner.
    std::optional<FieldNormReader> norms;
    // A field that keeps no norms has no buffer, and its serializer is then opened without a
    // reader.
    if (const std::vector<uint8_t>* buffer = fieldnorms_.buffer(field)) {
      norms = FieldNormReader::for_bytes(OwnedBytes::from_static_bytes(*buffer));
    }
    PostingsWriter& writer = postings_.get_for_field(field);
    const RecordOption mode = schema_.get_field_entry(field).field_type.index_record_option();
    auto field_serializer = out.open_field_serializer(field, mode, writer.total_num_tokens(), std::move(norms));
    if (!field_serializer) return err(EngineError::io_error(field_serializer.error()));
    if (auto r = writer.serialize(std::span(records).subspan(start, end - start), *ctx_, *field_serializer); !r) {
      return err(EngineError::io_error(r.error()));
    }
    // Each field is closed before the next one is opened on the same postings serializer.
    if (auto r = field_serializer->close_field(); !r) return err(EngineError::io_error(r.error()));
    start = end;
  }
  return ok();
}

// Call it once, after the last document: the norms file is given up in the first step and is not
// there for a second call. Norms are first filled up to max_doc_, so documents that had no value
// in a field are covered as well.
EngineResult<void> SegmentWriter::finalize() {
  // 1. Field norms; their buffers then give the postings' block maxima.
  fieldnorms_.fill_up_to_max_doc(max_doc_);
  {
    auto& file = serializer_.fieldnorms_serializer();
    auto r = fieldnorms_.serialize(*file);  // finishes the file
    // The handle is released before the result is looked at, so it is gone on failure too.
    file.reset();
    if (!r) return err(EngineError::io_error(r.error()));
  }
  // 2.-5. Terms sorted by field, JSON path and value; postings per field.
  if (auto r = finalize_postings(); !r) return r;
  // 6. Fast fields.
  if (auto r = fast_.serialize(max_doc_, serializer_.fast_field_write()); !r) {
    return err(EngineError::io_error(r.error()));
  }
  // 7.
  if (auto r = serializer_.close(); !r) return err(EngineError::io_error(r.error()));
  return ok();
}

}  // namespace sorvane
