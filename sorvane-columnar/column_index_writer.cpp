/*
 * Writes a column index front to back into a sink and returns its length. Indexes held in memory
 * are first wrapped in sources over their vectors, so they take the same path as streamed ones and
 * yield the same bytes. Rows flow one at a time from a source into the optional index writer, and
 * an error from the sink or a refused row ends the write at once, leaving the bytes already
 * written in the sink.
 */
#include "sorvane-columnar/column_index_writer.h"

#include "sorvane-columnar/column_index.h"
#include "sorvane-columnar/optional_index_writer.h"
#include "sorvane-columnar/u64_based.h"
#include "sorvane-common/little_endian.h"

namespace sorvane::columnar {

// The appended total closes the last row's range: starts {0, 2} with 3 values become {0, 2, 3}, so
// the second row spans 2..3.
SerializableMultivaluedIndex SerializableMultivaluedIndex::make(std::vector<uint32_t> rows_with_values,
                                                                std::vector<uint64_t> start_offsets,
                                                                uint64_t num_values, uint32_t num_rows) {
  start_offsets.push_back(num_values);
  return SerializableMultivaluedIndex{std::move(rows_with_values), num_rows, std::move(start_offsets)};
}

namespace {

// Keeps its own position over the shared span, so several passes do not disturb each other.
class SpanRowIterator final : public RowIterator {
 public:
  explicit SpanRowIterator(std::span<const uint32_t> rows) : rows_(rows) {}
  std::optional<uint32_t> next() override {
    if (pos_ == rows_.size()) return std::nullopt;
    return rows_[pos_++];
  }

 private:
  std::span<const uint32_t> rows_;
  size_t pos_ = 0;
};

// The enumerator's value is the stored byte: renumbering Cardinality would change the format.
IoResult<void> write_cardinality(Cardinality cardinality, Writer& out) {
  return write_u8(static_cast<uint8_t>(cardinality), out);
}

IoResult<uint64_t> write_optional_index(const RowSource& rows, uint32_t num_rows, Writer& out) {
  OptionalIndexWriter writer(num_rows, out);
  auto it = rows.iter();
  while (auto row = it->next()) {
    SORVANE_TRY(writer.add_row(*row));
  }
  return writer.finish();
}

}  // namespace

std::unique_ptr<RowIterator> SpanRowSource::iter() const { return std::make_unique<SpanRowIterator>(rows_); }

// `rows` must be set for Optional and Multivalued, `start_offsets` for Multivalued; Full reads
// neither.
IoResult<uint64_t> serialize_column_index(const StreamedColumnIndex& index, Writer& out) {
  SORVANE_TRY(write_cardinality(index.cardinality, out));
  switch (index.cardinality) {
    case Cardinality::Full: return uint64_t{1};
    case Cardinality::Optional: {
      SORVANE_ASSIGN_OR_RETURN(auto len, write_optional_index(*index.rows, index.num_rows, out));
      return 1 + len;
    }
    case Cardinality::Multivalued: break;
  }
  SORVANE_ASSIGN_OR_RETURN(auto optional_len, write_optional_index(*index.rows, index.num_rows, out));
  // Counts the start offsets alone, whose writer returns no length; the optional index has
  // reported its own.
  CountingWriter counting(out);
  SORVANE_TRY(serialize_u64_based_column_values(*index.start_offsets, kStartOffsetsCodecs, counting));
  // Stands last so that a reader can start from the end and find where the optional index stops
  // and the offsets begin.
  SORVANE_TRY(write_u32(static_cast<uint32_t>(optional_len), out));
  return 1 + optional_len + counting.written_bytes() + 4;
}

IoResult<uint64_t> serialize_column_index(const SerializableColumnIndex& index, Writer& out) {
  // The defaults already describe a full index, so FullColumnIndex needs no branch. The sources
  // below view vectors inside `index`, which outlives this call.
  StreamedColumnIndex streamed;
  if (const auto* optional = std::get_if<SerializableOptionalIndex>(&index)) {
    streamed.cardinality = Cardinality::Optional;
    streamed.num_rows = optional->num_rows;
    streamed.rows = std::make_shared<SpanRowSource>(optional->non_null_rows);
  } else if (const auto* multi = std::get_if<SerializableMultivaluedIndex>(&index)) {
    streamed.cardinality = Cardinality::Multivalued;
    streamed.num_rows = multi->num_rows;
    streamed.rows = std::make_shared<SpanRowSource>(multi->rows_with_values);
    streamed.start_offsets = std::make_shared<SpanU64Source>(multi->start_offsets);
  }
  return serialize_column_index(streamed, out);
}

}  // namespace sorvane::columnar
