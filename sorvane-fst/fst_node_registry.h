#pragma once
// The builder's in-memory nodes, their byte encoding and the registry that
// shares equal suffixes.
//
// FstNodeRegistry is a fixed table of 10,000 rows of 2 cells (20,000 cells
// whatever the number of keys). A node hashes (64-bit FNV-1a over is_final,
// final_output and every transition's input, output and target) to one row;
// a hit marks its cell as the row's last used, a miss puts the new node in
// the cell used less recently and marks that one. Equal subtrees whose row
// entry was pushed out are written again: the FST stays correct, only
// larger. Each row's hashes and its last-used mark are kept in one compact
// array, so a row whose nodes differ is passed over after reading them
// alone. A row's cells are made when a node first hashes to it: a small FST
// (most of an index's fields have a few terms) touches a few rows, not the
// megabyte of the whole table.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace sorvane {

struct FstTransition {
  uint8_t input = 0;
  uint64_t output = 0;
  uint64_t target = 0;

  bool operator==(const FstTransition&) const = default;
};

struct FstBuilderNode {
  bool is_final = false;
  uint64_t final_output = 0;
  std::vector<FstTransition> trans;  // ascending input, at most 256

  bool operator==(const FstBuilderNode&) const = default;
};

class FstNodeRegistry {
 public:
  // A registered node: its transitions beyond the first live in `more`, so
  // a node of one transition (most of them: the unshared ends of long keys)
  // is read and written in the cell alone.
  struct Cell {
    uint64_t address = 0;
    uint64_t final_output = 0;
    uint32_t count = 0;  // transitions
    bool is_final = false;
    FstTransition first{};
    std::vector<FstTransition> more;

    bool holds(const FstBuilderNode& node) const;
    void set(const FstBuilderNode& node);
  };

  static constexpr size_t kRows = 10'000;
  static constexpr size_t kCellsPerRow = 2;

  FstNodeRegistry();

  // The address of a registered node equal to `node`, or kNoneAddress with
  // *slot pointing at the cell (already holding a copy of `node`) whose
  // address the caller fills in once the node is written.
  uint64_t entry(const FstBuilderNode& node, Cell** slot);

 private:
  struct Row {
    Cell cells[kCellsPerRow];
  };
  // What a look-up reads first, together for one row: its cells' hashes,
  // which cell was used last and where the cells are. A cell is used
  // last when its node was found or put there; a new node goes to the
  // other one.
  struct Head {
    uint64_t hashes[kCellsPerRow] = {};  // of the cells' nodes where registered
    uint32_t at = 0;                     // 0 while no node has hashed to the row, else 1 + its index in rows_
    uint32_t last = 0;                   // the cell used last
  };
  std::vector<Head> heads_;
  // A deque: a slot handed out stays where it is as rows are added.
  std::deque<Row> rows_;
};

uint64_t fst_node_hash(const FstBuilderNode& node);

// Appends the encoding of `node` (not the EMPTY node) to `out`. `start` is
// the position its first byte gets in the FST; `last_address` the address
// of the node written just before it.
void fst_node_compile(const FstBuilderNode& node, uint64_t start, uint64_t last_address, std::vector<uint8_t>& out);

}  // namespace sorvane
