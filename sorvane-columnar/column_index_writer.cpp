#include "sorvane-columnar/column_index_writer.h"

#include "sorvane-columnar/column_index.h"
#include "sorvane-columnar/optional_index_writer.h"
#include "sorvane-columnar/u64_based.h"
#include "sorvane-common/little_endian.h"

namespace sorvane::columnar {

SerializableMultivaluedIndex SerializableMultivaluedIndex::make(std::vector<uint32_t> rows_with_values,
                                                                std::vector<uint64_t> start_offsets,
                                                                uint64_t num_values, uint32_t num_rows) {
  start_offsets.push_back(num_values);
  return SerializableMultivaluedIndex{std::move(rows_with_values), num_rows, std::move(start_offsets)};
}

namespace {

IoResult<void> write_cardinality(Cardinality cardinality, Writer& out) {
  return write_u8(static_cast<uint8_t>(cardinality), out);
}

}  // namespace

IoResult<uint64_t> serialize_column_index(const SerializableColumnIndex& index, Writer& out) {
  if (std::holds_alternative<FullColumnIndex>(index)) {
    if (auto r = write_cardinality(Cardinality::Full, out); !r) return r.take_err();
    return uint64_t{1};
  }
  if (const auto* optional = std::get_if<SerializableOptionalIndex>(&index)) {
    if (auto r = write_cardinality(Cardinality::Optional, out); !r) return r.take_err();
    auto len = serialize_optional_index(optional->non_null_rows, optional->num_rows, out);
    if (!len) return len.take_err();
    return 1 + *len;
  }
  const auto& multi = std::get<SerializableMultivaluedIndex>(index);
  if (auto r = write_cardinality(Cardinality::Multivalued, out); !r) return r.take_err();
  auto optional_len = serialize_optional_index(multi.rows_with_values, multi.num_rows, out);
  if (!optional_len) return optional_len.take_err();
  CountingWriter counting(out);
  SpanU64Source offsets(multi.start_offsets);
  if (auto r = serialize_u64_based_column_values(offsets, kStartOffsetsCodecs, counting); !r) return r.take_err();
  if (auto r = write_u32(static_cast<uint32_t>(*optional_len), out); !r) return r.take_err();
  return 1 + *optional_len + counting.written_bytes() + 4;
}

}  // namespace sorvane::columnar
