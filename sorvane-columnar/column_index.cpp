/*
 * Decodes a column's stored index and answers which value positions belong to a row. The first
 * byte selects the variant alternative, and the lookups then branch on it. Optional and
 * multivalued indexes are held by shared pointers to const, so copies of a ColumnIndex share them.
 */
#include "sorvane-columnar/column_index.h"

namespace sorvane::columnar {

IoResult<ColumnIndex> ColumnIndex::open(OwnedBytes bytes, uint32_t format_version) {
  // Must come before the cardinality byte is read, as an empty buffer has none.
  if (bytes.is_empty()) {
    return err(IoError(IoErrorKind::UnexpectedEof, "Failed to deserialize column index. Empty buffer."));
  }
  const uint8_t cardinality = bytes[0];
  OwnedBytes body = bytes.slice_from(1);
  switch (cardinality) {
    case static_cast<uint8_t>(Cardinality::Full): return ColumnIndex(Full{});
    case static_cast<uint8_t>(Cardinality::Optional): {
      SORVANE_ASSIGN_OR_RETURN(auto index, OptionalIndex::open(std::move(body)));
      return ColumnIndex(std::make_shared<const OptionalIndex>(std::move(index)));
    }
    case static_cast<uint8_t>(Cardinality::Multivalued): {
      SORVANE_ASSIGN_OR_RETURN(auto index, MultiValueIndex::open(std::move(body), format_version));
      return ColumnIndex(std::make_shared<const MultiValueIndex>(std::move(index)));
    }
    default: return err(IoError::invalid_data("Invalid data"));
  }
}

ValueRange ColumnIndex::value_range(uint32_t row) const {
  if (std::holds_alternative<Empty>(kind_)) return {};
  // A full index knows no row count, so it accepts whatever row is passed; the caller has to
  // compare the range with the number of values.
  if (std::holds_alternative<Full>(kind_)) return {row, row + 1};
  if (const auto* optional = std::get_if<std::shared_ptr<const OptionalIndex>>(&kind_)) {
    // The rank counts the non-null rows before this one. If only rows 2 and 5 have values, row 5
    // has rank 1 and the range [1, 2).
    const auto rank = (*optional)->rank_of_row(row);
    if (!rank) return {};
    return {*rank, *rank + 1};
  }
  return std::get<std::shared_ptr<const MultiValueIndex>>(kind_)->value_range(row);
}

bool ColumnIndex::has_value(uint32_t row) const {
  if (std::holds_alternative<Empty>(kind_)) return false;
  if (std::holds_alternative<Full>(kind_)) return true;
  if (const auto* optional = std::get_if<std::shared_ptr<const OptionalIndex>>(&kind_)) {
    return (*optional)->contains(row);
  }
  // A multivalued index may list a row with zero values, so only a non-empty range counts.
  const ValueRange range = value_range(row);
  return range.start < range.end;
}

const OptionalIndex* ColumnIndex::optional_index() const {
  if (const auto* optional = std::get_if<std::shared_ptr<const OptionalIndex>>(&kind_)) return optional->get();
  if (const auto* multi = std::get_if<std::shared_ptr<const MultiValueIndex>>(&kind_)) {
    // Null for a multivalued index that stores offsets for every row. The returned pointer is
    // borrowed and lives as long as a ColumnIndex sharing it.
    return (*multi)->optional_index() ? &*(*multi)->optional_index() : nullptr;
  }
  return nullptr;
}

const MultiValueIndex* ColumnIndex::multivalue_index() const {
  if (const auto* multi = std::get_if<std::shared_ptr<const MultiValueIndex>>(&kind_)) return multi->get();
  return nullptr;
}

}  // namespace sorvane::columnar
