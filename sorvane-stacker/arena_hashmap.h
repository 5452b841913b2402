#pragma once
// SharedArenaHashMap: open addressing from byte-string keys to fixed-size
// values whose entries live in a MemoryArena the caller passes in;
// ArenaHashMap: the same map with an arena of its own.
//
// Table: 2^k buckets of 8 bytes {u32 entry Addr (kNullAddr = empty), u32
// key hash}. The table is never more than half full: every
// `mutate_or_create` first doubles it (at least to 8 buckets) when
// len * 2 >= size, so probing always ends. Probing is linear and starts one
// past the hash. Resizing moves bucket records only (with their stored
// hashes); entries never move in the arena.
//
// Entry at address A: u16 LE key length L, the L key bytes, then the value
// (sizeof(V) bytes, trivially copyable, stored unaligned) at A + 2 + L. Keys
// longer than 65535 bytes are cut to their first 65535 bytes for hashing,
// comparing and storing. A term costs 2 + L + sizeof(V) arena bytes.
//
// An ArenaHashMap made with an ArenaPool (arena_pool.h) takes its table and
// its arena's pages from the pool and gives them back when destroyed; when
// its table doubles, the new one comes from the pool and the old one goes
// back to it.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "sorvane-stacker/memory_arena.h"

namespace sorvane {

inline constexpr size_t kMaxArenaKeyLen = 65535;

class ArenaPool;

// Tables of at least kMappedTableBytes are mapped from the system on their
// own: a writer's term tables are megabytes that a pool may free on another
// thread after the thread that made them has ended, and the allocator would
// keep such a block in the process until a thread reclaims that memory.
inline constexpr size_t kMappedTableBytes = size_t{1} << 18;

void* allocate_table_bytes(size_t bytes);
void free_table_bytes(void* p, size_t bytes) noexcept;

// The table's allocator: large blocks mapped (see kMappedTableBytes), small
// ones from operator new.
template <class T>
struct TableAllocator {
  using value_type = T;
  TableAllocator() = default;
  template <class U>
  TableAllocator(const TableAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(allocate_table_bytes(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { free_table_bytes(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TableAllocator<U>&) const noexcept {
    return true;
  }
};

class SharedArenaHashMap {
 public:
  struct Bucket {
    Addr addr = kNullAddr;
    uint32_t hash = 0;
  };
  static_assert(sizeof(Bucket) == 8);
  using Table = std::vector<Bucket, TableAllocator<Bucket>>;

  // 2^floor(log2 n) buckets (n >= 1).
  explicit SharedArenaHashMap(size_t capacity = 1 << 10);
  // A map over `table`: empty buckets, as many as a power of two.
  explicit SharedArenaHashMap(Table table);

  // Finds or inserts `key`. `updater(const V* current)` gets the stored
  // value, or nullptr for a new key, and returns the value to store; the
  // stored value is returned.
  template <class V, class F>
  V mutate_or_create(MemoryArena& arena, std::span<const uint8_t> key, F&& updater) {
    return mutate_or_create_hashed<V>(arena, key, key_hash(key), std::forward<F>(updater));
  }
  // The same with the key's hash computed beforehand (key_hash).
  template <class V, class F>
  V mutate_or_create_hashed(MemoryArena& arena, std::span<const uint8_t> key, uint32_t hash, F&& updater);

  // The hash a key is stored under: eight bytes a step, each step one
  // 64 x 64 -> 128-bit multiply whose halves are folded, inlined where the
  // tokens are hashed. It lives only in memory (tables are never written),
  // so it can change freely; murmurhash2 cost two multiplies per four bytes
  // and a call per token.
  [[gnu::always_inline]] static uint32_t key_hash(std::span<const uint8_t> key) {
    const uint8_t* p = key.data();
    const size_t len = std::min(key.size(), kMaxArenaKeyLen);
    uint64_t h = kHashSeed ^ len;
    size_t left = len;
    for (; left >= 8; left -= 8, p += 8) h = fold_multiply(h ^ load_u64(p), kHashPrime);
    uint64_t tail = 0;
    if (left >= 4) {
      tail = uint64_t{load_u32(p)} << 32 | load_u32(p + left - 4);
    } else if (left > 0) {
      tail = uint64_t{p[0]} << 16 | uint64_t{p[left >> 1]} << 8 | p[left - 1];
    }
    h = fold_multiply(h ^ tail ^ (uint64_t{left} << 56), kHashPrime);
    h = fold_multiply(h, kHashSeed);
    return static_cast<uint32_t>(h ^ (h >> 32));
  }

  // Cache hints for a caller that knows the hashes of the keys it will look
  // up next: the key's first bucket, and the entry that bucket points at
  // when it holds that hash (the entry's value is returned then, else
  // nullptr; possibly another key's on a hash collision). A run of lookups
  // then overlaps its cache misses instead of waiting for each in turn.
  void prefetch_bucket(uint32_t hash) const { __builtin_prefetch(&table_[(hash + 1) & mask_]); }
  // The lines of the entry the key's first bucket points at when it holds
  // that hash, without reading the entry (an entry is at most a few dozen
  // bytes and may straddle two lines): a read would wait for the miss the
  // hint is meant to overlap.
  void prefetch_entry_lines(const MemoryArena& arena, uint32_t hash) const {
    const Bucket& b = table_[(hash + 1) & mask_];
    if (b.addr == kNullAddr || b.hash != hash) return;
    const uint8_t* p = arena.ptr(b.addr);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 63);
  }
  template <class V>
  const uint8_t* prefetch_entry(const MemoryArena& arena, uint32_t hash) const {
    const Bucket& b = table_[(hash + 1) & mask_];
    if (b.addr == kNullAddr || b.hash != hash) return nullptr;
    const uint8_t* p = arena.ptr(b.addr);
    const uint8_t* value = p + 2 + load_u16_le(p);
    __builtin_prefetch(p);
    __builtin_prefetch(value + sizeof(V) - 1);
    return value;
  }

  // Every occupied bucket in table order: f(key bytes, Addr of the value).
  // The entries lie in the arena in insertion order, not table order: each
  // is asked for a few buckets ahead so that their misses overlap.
  template <class F>
  void for_each(const MemoryArena& arena, F&& f) const {
    constexpr size_t kAhead = 16;
    const size_t n = table_.size();
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n && table_[i + kAhead].addr != kNullAddr)
        __builtin_prefetch(arena.ptr(table_[i + kAhead].addr));
      const Bucket& b = table_[i];
      if (b.addr == kNullAddr) continue;
      const uint16_t len = arena.read_u16(b.addr);
      f(arena.slice(b.addr + 2, len), static_cast<Addr>(b.addr + 2 + len));
    }
  }

  template <class V>
  static V read_value(const MemoryArena& arena, Addr value_addr) {
    static_assert(std::is_trivially_copyable_v<V>);
    V v;
    std::memcpy(&v, arena.ptr(value_addr), sizeof(V));
    return v;
  }

  size_t len() const { return len_; }
  bool is_empty() const { return len_ == 0; }
  size_t num_buckets() const { return table_.size(); }
  // Table bytes counted against the writer's budget (buckets x 8).
  size_t mem_usage() const { return table_.size() * sizeof(Bucket); }
  // Hands the table over (to be kept for another map); the map is spent.
  Table release_table() && { return std::move(table_); }
  // Where a growing table takes its larger table from and leaves the one it
  // outgrew (null: the allocator). The pool must outlive the map.
  void set_pool(ArenaPool* pool) { pool_ = pool; }

 private:
  static constexpr uint64_t kHashSeed = 0x9e3779b97f4a7c15ull;
  static constexpr uint64_t kHashPrime = 0xa0761d6478bd642full;
  static uint64_t fold_multiply(uint64_t a, uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
  }
  static uint64_t load_u64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static uint32_t load_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }

  void resize();

  ArenaPool* pool_ = nullptr;
  Table table_;
  uint32_t mask_ = 0;
  size_t len_ = 0;
};

template <class V, class F>
V SharedArenaHashMap::mutate_or_create_hashed(MemoryArena& arena, std::span<const uint8_t> key, uint32_t hash,
                                              F&& updater) {
  static_assert(std::is_trivially_copyable_v<V>);
  if (len_ * 2 >= table_.size()) resize();
  key = key.first(std::min(key.size(), kMaxArenaKeyLen));
  const uint16_t key_len = static_cast<uint16_t>(key.size());
  uint32_t pos = hash;
  for (;;) {
    pos = (pos + 1) & mask_;
    Bucket& b = table_[pos];
    if (b.addr == kNullAddr) {
      const V value = updater(static_cast<const V*>(nullptr));
      const Addr entry = arena.allocate(static_cast<uint32_t>(2 + key_len + sizeof(V)));
      uint8_t* p = arena.ptr(entry);
      store_u16_le(p, key_len);
      if (key_len != 0) std::memcpy(p + 2, key.data(), key_len);
      std::memcpy(p + 2 + key_len, &value, sizeof(V));
      b.addr = entry;
      b.hash = hash;
      ++len_;
      return value;
    }
    if (b.hash == hash) {
      uint8_t* p = arena.ptr(b.addr);
      if (load_u16_le(p) == key_len && (key_len == 0 || std::memcmp(p + 2, key.data(), key_len) == 0)) {
        V current;
        std::memcpy(&current, p + 2 + key_len, sizeof(V));
        const V value = updater(static_cast<const V*>(&current));
        std::memcpy(p + 2 + key_len, &value, sizeof(V));
        return value;
      }
    }
  }
}

class ArenaHashMap {
 public:
  explicit ArenaHashMap(size_t capacity = 1 << 10, std::shared_ptr<ArenaPool> pool = nullptr);
  ~ArenaHashMap();
  ArenaHashMap(ArenaHashMap&&) noexcept = default;
  ArenaHashMap& operator=(ArenaHashMap&&) noexcept = default;
  static ArenaHashMap with_capacity(size_t capacity) { return ArenaHashMap(capacity); }

  template <class V, class F>
  V mutate_or_create(std::span<const uint8_t> key, F&& updater) {
    return map_.mutate_or_create<V>(arena_, key, std::forward<F>(updater));
  }
  template <class V, class F>
  V mutate_or_create_hashed(std::span<const uint8_t> key, uint32_t hash, F&& updater) {
    return map_.mutate_or_create_hashed<V>(arena_, key, hash, std::forward<F>(updater));
  }
  void prefetch_bucket(uint32_t hash) const { map_.prefetch_bucket(hash); }
  template <class V>
  const uint8_t* prefetch_entry(uint32_t hash) const {
    return map_.prefetch_entry<V>(arena_, hash);
  }
  void prefetch_entry_lines(uint32_t hash) const { map_.prefetch_entry_lines(arena_, hash); }
  template <class F>
  void for_each(F&& f) const {
    map_.for_each(arena_, std::forward<F>(f));
  }
  template <class V>
  V read_value(Addr value_addr) const {
    return SharedArenaHashMap::read_value<V>(arena_, value_addr);
  }

  size_t len() const { return map_.len(); }
  bool is_empty() const { return map_.is_empty(); }
  size_t num_buckets() const { return map_.num_buckets(); }
  size_t table_mem_usage() const { return map_.mem_usage(); }
  size_t arena_mem_usage() const { return arena_.mem_usage(); }
  const MemoryArena& arena() const { return arena_; }

 private:
  SharedArenaHashMap map_;
  MemoryArena arena_;
};

}  // namespace sorvane
