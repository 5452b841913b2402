#pragma once
// MergeRowOrder: where each row of a merged columnar comes from.
//
// Rows are taken input after input, in input order; the two forms number
// them the same way when nothing is deleted.
//   Stack     cumulated_row_ids[i] = rows of inputs 0 ..= i. The rows of
//             input i become merged rows [cumulated_row_ids[i - 1],
//             cumulated_row_ids[i]) (0 before the first input). Used when no
//             input has deleted rows; merge_row_mapping_new builds it.
//   Shuffled  new_row_id_to_old_row_id[n] = (input, row) of merged row n, in
//             input order and increasing row order within an input, alive
//             rows only; alive_bitsets holds one entry per input: its alive
//             bits, or none when the input has no deleted row.
// The merged row count is the last cumulated count (0 without inputs) or
// the length of the mapping.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "sorvane-common/delete_bitset.h"

namespace sorvane::columnar {

struct RowAddr {
  uint32_t segment_ord = 0;
  uint32_t row_id = 0;
  friend bool operator==(const RowAddr&, const RowAddr&) = default;
};

struct MergeRowOrder {
  struct Stack {
    std::vector<uint32_t> cumulated_row_ids;
  };
  struct Shuffled {
    std::vector<RowAddr> new_row_id_to_old_row_id;
    std::vector<std::optional<DeleteBitSet>> alive_bitsets;
  };

  std::variant<Stack, Shuffled> order;

  static MergeRowOrder stack(std::vector<uint32_t> cumulated_row_ids) {
    return MergeRowOrder{Stack{std::move(cumulated_row_ids)}};
  }
  static MergeRowOrder shuffled(std::vector<RowAddr> new_row_id_to_old_row_id,
                                std::vector<std::optional<DeleteBitSet>> alive_bitsets) {
    return MergeRowOrder{Shuffled{std::move(new_row_id_to_old_row_id), std::move(alive_bitsets)}};
  }

  const Stack* as_stack() const { return std::get_if<Stack>(&order); }
  const Shuffled* as_shuffled() const { return std::get_if<Shuffled>(&order); }

  uint32_t num_rows() const {
    if (const Stack* s = as_stack()) return s->cumulated_row_ids.empty() ? 0 : s->cumulated_row_ids.back();
    return static_cast<uint32_t>(std::get<Shuffled>(order).new_row_id_to_old_row_id.size());
  }
};

}  // namespace sorvane::columnar
