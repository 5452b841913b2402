/*
 * Merges one column of several inputs into a single stored column. An index is collected per
 * input, with an empty one for inputs lacking the column, and the merged index, the merged values
 * and the index length are then written in that order. Index and values are both derived from the
 * same indexes and row order, which keeps value positions in step. Dictionary columns first merge
 * their dictionaries, because the new ordinals must be known before the old ones can be
 * translated. Failures may surface after part of the column has reached the sink.
 */
#include "sorvane-columnar/column_merge.h"

#include <vector>

#include "sorvane-columnar/column_damage.h"
#include "sorvane-columnar/column_index_merge.h"
#include "sorvane-columnar/compact_space_column.h"
#include "sorvane-columnar/mapped_column_values.h"
#include "sorvane-columnar/term_merger.h"
#include "sorvane-columnar/u64_based.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-sstable/sstable_writer.h"

namespace sorvane::columnar {

namespace {

// Brings the column's values into u64 form: ordinals for dictionary columns, a u64 view for the
// rest. An address column gives null, which merge_column reports as damage.
std::shared_ptr<const ColumnValues<uint64_t>> u64_values_of(const DynamicColumn& column) {
  return std::visit(
      [](const auto& c) -> std::shared_ptr<const ColumnValues<uint64_t>> {
        using C = std::decay_t<decltype(c)>;
        // Recognises dictionary columns by their member rather than by a list of types.
        if constexpr (requires { c.term_ord_column; }) {
          return c.term_ord_column.values;
        } else if constexpr (std::is_same_v<C, Column<Ipv6Addr>>) {
          return nullptr;
        } else {
          return to_u64_view(c.values);
        }
      },
      column);
}

struct IpToU128 {
  static u128 read(const Ipv6Addr& v) { return ip_to_u128(v); }
  static Ipv6Addr bound(u128 v) { return ip_from_u128(v); }
};

std::shared_ptr<const ColumnValues<u128>> u128_values_of(const DynamicColumn& column) {
  const auto* ip = std::get_if<Column<Ipv6Addr>>(&column);
  if (ip == nullptr) return nullptr;
  return std::make_shared<MappedColumnValues<u128, Ipv6Addr, IpToU128>>(ip->values);
}

// Views the caller's arrays without owning them, so indexes, values and order must outlive it.
// Each iter() starts a fresh walk, which lets a consumer read the values more than once.
class MergedU128Values final : public U128ValuesSource {
 public:
  MergedU128Values(std::span<const ColumnIndex> indexes,
                   std::span<const std::shared_ptr<const ColumnValues<u128>>> values, const MergeRowOrder& order)
      : indexes_(indexes), values_(values), order_(&order) {}

  std::unique_ptr<U128Iterator> iter() const override {
    // Copies the spans instead of pointing at the source, so it depends on the arrays and not on
    // the source object.
    struct Iter final : U128Iterator {
      Iter(std::span<const ColumnIndex> indexes, std::span<const std::shared_ptr<const ColumnValues<u128>>> values,
           const MergeRowOrder& order)
          : walk(indexes, values, order), values(values) {}
      std::optional<u128> next() override {
        uint32_t input = 0, position = 0;
        if (!walk.next(input, position)) return std::nullopt;
        // The walk skips inputs whose values are null, so the pointer is set here.
        return values[input]->get_val(position);
      }
      MergedValuesWalk<u128> walk;
      std::span<const std::shared_ptr<const ColumnValues<u128>>> values;
    };
    return std::make_unique<Iter>(indexes_, values_, *order_);
  }

 private:
  std::span<const ColumnIndex> indexes_;
  std::span<const std::shared_ptr<const ColumnValues<u128>>> values_;
  const MergeRowOrder* order_;
};

// The merged ordinals: each old ordinal through its input's mapping. An
// ordinal outside its dictionary cannot be translated: the iteration then
// notes the fault (reported once writing ends) and hands out 0.
class TranslatedOrdinals final : public U64ValuesSource {
 public:
  TranslatedOrdinals(std::span<const ColumnIndex> indexes,
                     std::span<const std::shared_ptr<const ColumnValues<uint64_t>>> values, const MergeRowOrder& order,
                     const std::vector<std::vector<uint64_t>>& mappings)
      : indexes_(indexes), values_(values), order_(&order), mappings_(&mappings) {}

  std::unique_ptr<U64Iterator> iter() const override {
    // Points back at the source for the mappings and the fault flag, so the source must outlive
    // its iterators.
    struct Iter final : U64Iterator {
      Iter(const TranslatedOrdinals& source) : walk(source.indexes_, source.values_, *source.order_), source(&source) {}
      std::optional<uint64_t> next() override {
        uint32_t input = 0, position = 0;
        if (!walk.next(input, position)) return std::nullopt;
        const uint64_t old_ordinal = source->values_[input]->get_val(position);
        const auto& mapping = (*source->mappings_)[input];
        // next() has no way to return an error, hence the flag. The 0 merely keeps the iteration
        // going; merge_dictionary_column fails once it sees the flag.
        if (old_ordinal >= mapping.size()) {
          source->faulty_ = true;
          return uint64_t{0};
        }
        return mapping[old_ordinal];
      }
      MergedValuesWalk<uint64_t> walk;
      const TranslatedOrdinals* source;
    };
    return std::make_unique<Iter>(*this);
  }

  bool faulty() const { return faulty_; }

 private:
  std::span<const ColumnIndex> indexes_;
  std::span<const std::shared_ptr<const ColumnValues<uint64_t>>> values_;
  const MergeRowOrder* order_;
  const std::vector<std::vector<uint64_t>>* mappings_;
  // Mutable because iterators reach the source through a const pointer. It is not cleared between
  // passes, so a fault met in any pass stays visible.
  mutable bool faulty_ = false;
};

IoError bad_ordinal() { return damaged("a term ordinal outside its dictionary"); }

// Marks the ordinals the alive rows of one input use.
IoResult<std::vector<uint64_t>> used_ordinals(const Column<uint64_t>& ords, uint64_t num_terms,
                                              const DeleteBitSet& alive) {
  // One bit per term, rounded up to whole words: 64 terms take one word, 65 take two, none take
  // none.
  std::vector<uint64_t> bits((num_terms + 63) / 64, 0);
  AliveDocIter it = alive.iter_alive();
  while (auto row = it.next()) {
    const ValueRange range = ords.value_range(*row);
    for (uint32_t p = range.start; p < range.end; ++p) {
      const uint64_t ordinal = ords.values->get_val(p);
      // Must come before the bit is set: a larger ordinal could index past the vector.
      if (ordinal >= num_terms) return err(bad_ordinal());
      // Ordinal 70 sets bit 6 of word 1.
      bits[ordinal / 64] |= uint64_t{1} << (ordinal % 64);
    }
  }
  return bits;
}

// Writes the merged dictionary, the index, the translated ordinals, then the index length and the
// dictionary length as u32. Terms that no alive row uses are dropped where an input has an alive
// bitset.
IoResult<void> merge_dictionary_column(std::span<const ColumnIndex> indexes,
                                       std::span<const std::optional<DynamicColumn>> columns,
                                       const MergeRowOrder& order, Writer& out) {
  const size_t n = columns.size();
  const StreamedColumnIndex merged_index = merge_column_index(indexes, order);

  // These are indexed by input number, with null or empty slots for inputs lacking the column, so
  // the numbers used by the walk and the merger fit them directly.
  std::vector<const DictionaryColumn*> dictionaries(n, nullptr);
  std::vector<std::shared_ptr<const ColumnValues<uint64_t>>> ordinals(n);
  std::vector<std::vector<uint64_t>> mappings(n);
  std::vector<std::optional<std::vector<uint64_t>>> used(n);
  std::vector<std::pair<uint64_t, SSTableStreamer>> streams;
  const auto* shuffled = order.as_shuffled();
  for (size_t i = 0; i < n; ++i) {
    if (!columns[i]) continue;
    const DictionaryColumn* dictionary = dynamic_column_dictionary(*columns[i]);
    if (dictionary == nullptr) return err(damaged("a dictionary column of another type"));
    dictionaries[i] = dictionary;
    ordinals[i] = dictionary->term_ord_column.values;
    // Sized by the declared term count, which later serves as the bound for ordinals. Entries of
    // dropped terms stay 0; used_ordinals has marked the ordinals of alive rows, so those terms
    // are kept and get a real entry.
    mappings[i].assign(dictionary->num_terms(), 0);
    // The list may be shorter than the inputs or hold null. `used[i]` then stays unset, which
    // means that all terms of the input are kept.
    if (shuffled != nullptr && i < shuffled->alive_bitsets.size() && shuffled->alive_bitsets[i]) {
      SORVANE_ASSIGN_OR_RETURN(
          auto bits, used_ordinals(dictionary->term_ord_column, dictionary->num_terms(), *shuffled->alive_bitsets[i]));
      used[i] = std::move(bits);
    }
    SORVANE_ASSIGN_OR_RETURN(auto stream, dictionary->dictionary->stream());
    // The input number travels with the stream and comes back as segment_ord.
    streams.emplace_back(i, std::move(stream));
  }

  TermMerger merger(std::move(streams));
  // Measures the dictionary's length, which is stored at the very end.
  CountingWriter dictionary_out(out);
  SSTableWriter sstable(dictionary_out, SSTableValueKind::Void);
  std::vector<uint64_t> terms_seen(n, 0);
  uint64_t next_ordinal = 0;
  for (;;) {
    SORVANE_ASSIGN_OR_RETURN(auto advanced, merger.advance());
    if (!advanced) break;
    bool retained = false;
    for (const auto& item : merger.current_items()) {
      const uint64_t old_ordinal = item.term_ord();
      // Guards the accesses to the mapping and to the used bits, which are sized from the same
      // term count.
      if (old_ordinal >= mappings[item.segment_ord].size()) {
        return err(damaged("a dictionary holding more terms than it counts"));
      }
      // Counted before the decision to keep the term, so that dropped terms also enter the
      // comparison after the loop.
      ++terms_seen[item.segment_ord];
      const auto& bits = used[item.segment_ord];
      // One input is enough to keep the term: either it has no bitmap or its bit for the term is
      // set.
      if (!bits || (((*bits)[old_ordinal / 64] >> (old_ordinal % 64)) & 1) != 0) retained = true;
    }
    // A dropped term takes no number, so new ordinals run without gaps and equal the term's place
    // in the written dictionary.
    if (!retained) continue;
    if (auto r = sstable.insert(merger.key()); !r) return r;
    // Each input holding the term gets the same new ordinal. With terms a, c in input 0 and b, c
    // in input 1, all kept, the mappings become {0, 2} and {1, 2}.
    for (const auto& item : merger.current_items()) mappings[item.segment_ord][item.term_ord()] = next_ordinal;
    ++next_ordinal;
  }
  // Too few terms would leave entries at 0 that pass the range check and silently point at the
  // first merged term.
  for (size_t i = 0; i < n; ++i) {
    if (dictionaries[i] && terms_seen[i] != mappings[i].size()) {
      return err(damaged("a dictionary holding fewer terms than it counts"));
    }
  }
  // Finishing still writes to the counted sink, so the length is read afterwards.
  if (auto r = sstable.finish_with_index_v3(); !r) return r;
  const uint64_t dictionary_len = dictionary_out.written_bytes();

  SORVANE_ASSIGN_OR_RETURN(auto index_len, serialize_column_index(merged_index, out));
  TranslatedOrdinals translated(indexes, ordinals, order, mappings);
  if (auto r = serialize_u64_based_column_values(translated, kColumnValuesCodecs, out); !r) return r;
  // Known only now, since ordinals are translated while they are written. The bytes already in
  // `out` then belong to a failed column.
  if (translated.faulty()) return err(bad_ordinal());
  // The dictionary length goes last: a reader takes it from the end first, then the index length
  // before it.
  if (auto r = write_u32(static_cast<uint32_t>(index_len), out); !r) return r;
  return write_u32(static_cast<uint32_t>(dictionary_len), out);
}

}  // namespace

// The reference points into `column` and is valid as long as that is. For dictionary columns it is
// the index of the ordinals.
const ColumnIndex& dynamic_column_index(const DynamicColumn& column) {
  return std::visit(
      [](const auto& c) -> const ColumnIndex& {
        if constexpr (requires { c.term_ord_column; }) {
          return c.term_ord_column.index;
        } else {
          return c.index;
        }
      },
      column);
}

// Dictionary columns count their ordinals, one per value, not their distinct terms.
uint32_t dynamic_column_num_values(const DynamicColumn& column) {
  return std::visit(
      [](const auto& c) -> uint32_t {
        if constexpr (requires { c.term_ord_column; }) {
          return c.term_ord_column.values->num_vals();
        } else {
          return c.values->num_vals();
        }
      },
      column);
}

// Null marks a column without a dictionary; otherwise the pointer refers into `column`.
const DictionaryColumn* dynamic_column_dictionary(const DynamicColumn& column) {
  return std::visit(
      [](const auto& c) -> const DictionaryColumn* {
        if constexpr (requires { c.term_ord_column; }) {
          return &c;
        } else {
          return nullptr;
        }
      },
      column);
}

// `row_counts`, `columns` and the inputs of `order` must follow the same numbering. A row count is
// read just for inputs lacking the column.
IoResult<void> merge_column(ColumnType column_type, std::span<const uint32_t> row_counts,
                            std::span<const std::optional<DynamicColumn>> columns, const MergeRowOrder& order,
                            Writer& out) {
  const size_t n = columns.size();
  std::vector<ColumnIndex> indexes;
  indexes.reserve(n);
  // Summed in 64 bits so that u32 counts cannot wrap before the check. Values of deleted rows
  // count too, so a merge can be refused although its surviving values would fit.
  uint64_t total_values = 0;
  for (size_t i = 0; i < n; ++i) {
    if (columns[i]) {
      indexes.push_back(dynamic_column_index(*columns[i]));
      total_values += dynamic_column_num_values(*columns[i]);
    } else {
      indexes.push_back(ColumnIndex::empty(row_counts[i]));
    }
  }
  // Start offsets and value positions are u32.
  if (total_values > UINT32_MAX) {
    return err(IoError(IoErrorKind::InvalidInput, "More than 2^32 - 1 values in a merged column"));
  }

  switch (column_type) {
    case ColumnType::Str:
    case ColumnType::Bytes: return merge_dictionary_column(indexes, columns, order, out);
    case ColumnType::IpAddr: {
      std::vector<std::shared_ptr<const ColumnValues<u128>>> values(n);
      for (size_t i = 0; i < n; ++i) {
        if (columns[i]) values[i] = u128_values_of(*columns[i]);
        // An absent column may leave null, which the walk skips. Null for a present one means the
        // wrong type and would otherwise lose its values without an error.
        if (columns[i] && !values[i]) return err(damaged("an address column of another type"));
      }
      const StreamedColumnIndex merged_index = merge_column_index(indexes, order);
      SORVANE_ASSIGN_OR_RETURN(auto index_len, serialize_column_index(merged_index, out));
      if (auto r = serialize_u128_compact_column(MergedU128Values(indexes, values, order), out); !r) return r;
      return write_u32(static_cast<uint32_t>(index_len), out);
    }
    // Takes the remaining types, whose values all pass as u64.
    default: {
      std::vector<std::shared_ptr<const ColumnValues<uint64_t>>> values(n);
      for (size_t i = 0; i < n; ++i) {
        if (columns[i]) values[i] = u64_values_of(*columns[i]);
        if (columns[i] && !values[i]) return err(damaged("a numeric column of another type"));
      }
      const StreamedColumnIndex merged_index = merge_column_index(indexes, order);
      // The index precedes the values and its length follows them, so the length is kept until the
      // end.
      SORVANE_ASSIGN_OR_RETURN(auto index_len, serialize_column_index(merged_index, out));
      if (auto r = serialize_u64_based_column_values(MergedU64Values(indexes, values, order), kColumnValuesCodecs, out);
          !r) {
        return r;
      }
      return write_u32(static_cast<uint32_t>(index_len), out);
    }
  }
}

}  // namespace sorvane::columnar
