/*
 * Runs a top-k search over one i64 fast field in two phases. Each segment is validated and walked
 * on its own into a bounded buffer of u64 keys, then the segment lists are merged into one page
 * and the keys turned back into i64. Both phases must apply the same complement for Ascending, or
 * the reported values would be wrong.
 */
#include "sorvane/collector/fast_field_top_collector.h"

#include "sorvane/fastfield/fast_field_readers.h"
#include "sorvane/schema/term.h"

namespace sorvane {

EngineResult<std::vector<KeyedHit>> FastFieldTopCollector::collect_segment(const Weight& weight, uint32_t segment_ord,
                                                                           const SegmentReader& reader) const {
  const std::string quoted = "\"" + field_ + "\"";
  auto field = reader.schema().get_field(field_);
  if (!field) return err(std::move(field).error());
  const FieldEntry& entry = reader.schema().get_field_entry(*field);
  const TermType type = entry.field_type.value_type();
  // A facet passes this test but still fails the type check below, so its error names the type.
  if (type != TermType::Facet && !entry.is_fast()) {
    return err(EngineError::schema_error("Field " + quoted + " is not a fast field."));
  }
  if (type != TermType::I64) {
    return err(
        EngineError::schema_error("Field " + quoted + " is of type " + std::string(term_type_name(type)) + "!=I64"));
  }
  // Order 1 gives documents without a value 0, order 0 gives them 2^64 - 1.
  auto column = fast_field_column_by_name(reader.fast_fields(), field_, order_ == SortOrder::Descending ? 1 : 0);
  if (!column) {
    const EngineError& e = column.error();
    // The opener names the field without quotes; this collector's text
    // quotes it like its other messages.
    if (e.kind() == EngineError::Kind::SchemaError && e.text() &&
        *e.text() == "Fast field not available: '" + field_ + "'") {
      return err(EngineError::schema_error("Fast field not available: '" + quoted + "'"));
    }
    return err(std::move(column).error());
  }
  const auto& values = **column;

  // A segment cannot know how many of its hits fall within the offset, so it keeps limit + offset:
  // limit 2 and offset 1 keep 3.
  TopKBuffer<uint64_t, DocId> buffer(top_k_detail::saturating_add(limit_, offset_));
  const std::optional<DeleteBitSet>& alive = reader.alive_bitset();
  auto walked = weight.visit_docs_unscored(reader, [&](std::span<const DocId> docs) {
    for (DocId doc : docs) {
      if (alive && !alive->is_alive(doc)) continue;
      const uint64_t v = values.get_val(doc);
      // Complementing reverses the order: -3 and 5 have keys 2^63 - 3 and 2^63 + 5, whose
      // complements 2^63 + 2 and 2^63 - 6 put -3 first.
      buffer.push(order_ == SortOrder::Descending ? v : ~v, doc);
    }
  });
  if (!walked) return err(std::move(walked).error());
  std::vector<KeyedHit> out;
  for (const auto& e : std::move(buffer).into_sorted())
    out.push_back(KeyedHit{e.value, DocAddress{segment_ord, e.key}});
  return out;
}

EngineResult<FastFieldTopCollector::Fruit> FastFieldTopCollector::merge_results(
    std::vector<SegmentFruit> segments) const {
  Fruit out;
  for (const KeyedHit& hit : merge_segment_top_docs(limit_, offset_, segments)) {
    // The complement is undone before the sign bit is flipped back.
    out.push_back({u64_to_i64(order_ == SortOrder::Descending ? hit.value : ~hit.value), hit.key});
  }
  return out;
}

}  // namespace sorvane
