#pragma once
// IndexingContext: the in-memory term index of one segment writer.
//
// - term_index: term key -> recorder; its own arena holds keys and
//   recorders. A key is the term layout (u32 BE field id, type letter,
//   value bytes); JSON leaves use u32 BE field id, 'j', u32 BE path id, the
//   leaf's type letter, value bytes.
// - arena: the recorders' byte-list blocks.
// - path_to_unordered_id: JSON paths numbered in first-seen order.
// Belongs to one indexing worker; nothing is locked.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sorvane-stacker/arena_hashmap.h"
#include "sorvane-stacker/memory_arena.h"

namespace sorvane {

// JSON paths (segments joined by 0x01) to u32 ids in first-seen order.
class PathToUnorderedId {
 public:
  uint32_t get_or_allocate_unordered_id(std::string_view path);
  size_t len() const { return paths_.size(); }
  // The paths sorted by their bytes, and for each unordered id its rank in
  // that order.
  struct Ordered {
    std::vector<std::string_view> sorted_paths;
    std::vector<uint32_t> unordered_to_ord;
  };
  Ordered ordered() const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> ids_;
  std::vector<const std::string*> paths_;  // by id; keys of ids_ never move
};

struct IndexingContext {
  // With a pool, the term table and the arenas' pages come from it and go
  // back to it.
  explicit IndexingContext(size_t table_capacity = 1 << 12, std::shared_ptr<ArenaPool> pool = nullptr)
      : term_index(table_capacity, pool), arena(std::move(pool)) {}

  ArenaHashMap term_index;
  MemoryArena arena;
  PathToUnorderedId path_to_unordered_id;

  // Bytes counted against the writer's budget: the term table, both arenas.
  size_t mem_usage() const { return term_index.table_mem_usage() + term_index.arena_mem_usage() + arena.mem_usage(); }
};

// One term of the term index as the replay sees it.
struct TermRecord {
  std::span<const uint8_t> key;  // the whole term key
  Addr recorder;                 // Addr of the recorder in the term index's arena

  uint32_t field() const { return uint32_t{key[0]} << 24 | uint32_t{key[1]} << 16 | uint32_t{key[2]} << 8 | key[3]; }
};

// Every term of the index, sorted by field, then (for JSON keys) by path
// bytes, then by the rest of the key; one entry range per field follows
// from `field()`.
std::vector<TermRecord> sorted_term_records(const IndexingContext& ctx);

}  // namespace sorvane
