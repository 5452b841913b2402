#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sorvane-stacker/arena_byte_list.h"
#include "sorvane-stacker/arena_hashmap.h"
#include "sorvane-stacker/arena_pool.h"
#include "sorvane-stacker/memory_arena.h"
#include "sorvane-stacker/murmurhash2.h"

namespace sorvane {
namespace {

std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(MurmurHash2, KnownValues) {
  struct Case {
    std::string_view key;
    uint32_t seed;
    uint32_t hash;
  };
  const Case cases[] = {
      {"abc", 0, 0x13577c9b},  // the reference vector of the algorithm
      {"", kMurmurHash2Seed, 0xd883a4e0},
      {"a", kMurmurHash2Seed, 0x1b292f1d},
      {"ab", kMurmurHash2Seed, 0x91eaec4a},
      {"abc", kMurmurHash2Seed, 0x7b292b52},
      {"abcd", kMurmurHash2Seed, 0x9a4a761a},
      {"hello world", kMurmurHash2Seed, 0x6c171617},
  };
  for (const auto& c : cases) EXPECT_EQ(murmurhash2(bytes_of(c.key), c.seed), c.hash) << c.key;
}

TEST(MemoryArena, AllocationsFillAPageExactlyThenOpenTheNext) {
  MemoryArena arena;
  EXPECT_EQ(arena.num_pages(), 1u);
  EXPECT_EQ(arena.mem_usage(), 0u);  // nothing handed out yet
  EXPECT_EQ(arena.allocate(10), 0u);
  EXPECT_EQ(arena.mem_usage(), 4096u);  // a first page counts what it handed out, by 4 KiB
  EXPECT_EQ(arena.allocate(4086), 10u);
  EXPECT_EQ(arena.mem_usage(), 4096u);
  EXPECT_EQ(arena.allocate(20), 4096u);
  EXPECT_EQ(arena.mem_usage(), 8192u);
  const uint32_t free_bytes = kArenaPageSize - 4116;
  // Exactly the free bytes: stays in page 0.
  EXPECT_EQ(arena.allocate(free_bytes), 4116u);
  EXPECT_EQ(arena.num_pages(), 1u);
  EXPECT_EQ(arena.last_page_len(), kArenaPageSize);
  EXPECT_EQ(arena.mem_usage(), kArenaPageSize);
  // Anything more opens page 1, which starts with the allocation.
  EXPECT_EQ(arena.allocate(7), 1u << 20);
  EXPECT_EQ(arena.num_pages(), 2u);
  EXPECT_EQ(arena.last_page_len(), 7u);
  EXPECT_EQ(arena.mem_usage(), 2u * kArenaPageSize);

  MemoryArena other;
  other.allocate(100);
  // One byte more than the free bytes: a new page whose len is the size.
  EXPECT_EQ(other.allocate(kArenaPageSize - 99), 1u << 20);
  EXPECT_EQ(other.last_page_len(), kArenaPageSize - 99);
}

TEST(MemoryArena, PagesAreZeroedAndKeepTheirBytes) {
  MemoryArena arena;
  const Addr a = arena.allocate(8);
  EXPECT_EQ(arena.read_u32(a), 0u);
  arena.write_u32(a, 0xdeadbeef);
  arena.write_u16(a + 4, 0x1234);
  arena.allocate(kArenaPageSize);  // a second page
  EXPECT_EQ(arena.read_u32(a), 0xdeadbeefu);
  EXPECT_EQ(arena.read_u16(a + 4), 0x1234);
  EXPECT_EQ(arena.slice(a, 1)[0], 0xef);
}

using Count = uint32_t;

uint32_t bump(ArenaHashMap& map, std::string_view key) {
  return map.mutate_or_create<Count>(bytes_of(key), [](const Count* v) { return v ? *v + 1 : 1u; });
}

TEST(ArenaHashMap, CapacityIsTheLargestPowerOfTwoNotAbove) {
  const std::pair<size_t, size_t> cases[] = {{1, 1}, {2, 2}, {3, 2}, {1000, 512}, {1024, 1024}, {1025, 1024}};
  for (auto [asked, got] : cases) EXPECT_EQ(ArenaHashMap::with_capacity(asked).num_buckets(), got) << asked;
}

TEST(ArenaHashMap, GrowsBeforeTheCallThatFindsHalfTheBucketsOccupied) {
  auto map = ArenaHashMap::with_capacity(1024);
  for (int i = 0; i < 512; ++i) bump(map, "key" + std::to_string(i));
  EXPECT_EQ(map.len(), 512u);
  EXPECT_EQ(map.num_buckets(), 1024u);
  // An existing key: the check still runs first.
  EXPECT_EQ(bump(map, "key0"), 2u);
  EXPECT_EQ(map.num_buckets(), 2048u);
  EXPECT_EQ(map.len(), 512u);
  EXPECT_EQ(map.table_mem_usage(), 2048u * 8);
  for (int i = 0; i < 512; ++i) EXPECT_EQ(bump(map, "key" + std::to_string(i)), i == 0 ? 3u : 2u);
}

TEST(ArenaHashMap, SmallTablesGrowToEightThenDouble) {
  for (size_t start : {1, 2, 4}) {
    auto map = ArenaHashMap::with_capacity(start);
    std::vector<size_t> sizes = {map.num_buckets()};
    for (int i = 0; i < 9; ++i) {
      bump(map, std::to_string(i));
      if (map.num_buckets() != sizes.back()) sizes.push_back(map.num_buckets());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{start, 8, 16, 32})) << start;
  }
}

TEST(ArenaHashMap, KeysAreCutAt65535Bytes) {
  ArenaHashMap map;
  std::string a(70000, 'x');
  std::string b = a;
  b[65535] = 'y';  // differs after the cut
  EXPECT_EQ(bump(map, a), 1u);
  EXPECT_EQ(bump(map, b), 2u);
  EXPECT_EQ(bump(map, std::string(65535, 'x')), 3u);
  EXPECT_EQ(map.len(), 1u);
  map.for_each([](std::span<const uint8_t> key, Addr) { EXPECT_EQ(key.size(), 65535u); });
}

TEST(ArenaHashMap, EmptyKeyAndEntryLayout) {
  ArenaHashMap map;
  EXPECT_EQ(bump(map, ""), 1u);
  EXPECT_EQ(bump(map, ""), 2u);
  EXPECT_EQ(bump(map, "ab"), 1u);
  EXPECT_EQ(map.len(), 2u);
  // Entries are bump-allocated: u16 length, key, 4-byte value.
  const uint8_t* p = map.arena().ptr(0);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 14), (std::vector<uint8_t>{0, 0, 2, 0, 0, 0, 2, 0, 'a', 'b', 1, 0, 0, 0}));
  std::map<std::string, uint32_t> seen;
  map.for_each([&](std::span<const uint8_t> key, Addr value) {
    seen[std::string(key.begin(), key.end())] = map.read_value<Count>(value);
  });
  EXPECT_EQ(seen, (std::map<std::string, uint32_t>{{"", 2}, {"ab", 1}}));
}

TEST(ArenaHashMap, AgreesWithAStandardMap) {
  std::mt19937 rng(7);
  ArenaHashMap map(1);
  std::map<std::string, uint32_t> model;
  for (int i = 0; i < 20000; ++i) {
    const std::string key = std::to_string(rng() % 3000) + std::string(rng() % 5, 'z');
    EXPECT_EQ(bump(map, key), ++model[key]);
  }
  std::map<std::string, uint32_t> seen;
  map.for_each([&](std::span<const uint8_t> key, Addr value) {
    seen[std::string(key.begin(), key.end())] = map.read_value<Count>(value);
  });
  EXPECT_EQ(seen, model);
}

// Memory that went back to a pool comes out as new memory would: pages
// zero-filled, tables empty, so a second segment never sees the first's.
TEST(ArenaPool, ReusedPagesAndTablesStartEmpty) {
  auto pool = std::make_shared<ArenaPool>();
  {
    MemoryArena arena(pool);
    std::memset(arena.ptr(arena.allocate(1000)), 0xab, 1000);
    arena.allocate(kArenaPageSize);  // a second, full page
    std::memset(arena.ptr(1u << 20), 0xcd, kArenaPageSize);
  }
  EXPECT_EQ(pool->kept_pages(), 2u);
  {
    MemoryArena arena(pool);
    arena.allocate(kArenaPageSize);
    arena.allocate(kArenaPageSize);
    EXPECT_EQ(pool->kept_pages(), 0u);
    for (uint32_t page = 0; page < 2; ++page) {
      const auto bytes = arena.slice(page << 20, kArenaPageSize);
      EXPECT_EQ(static_cast<uint32_t>(std::count(bytes.begin(), bytes.end(), 0)), kArenaPageSize) << page;
    }
  }

  {
    ArenaHashMap small(4, pool);
    ArenaHashMap map(2048, pool);
    for (int i = 0; i < 3000; ++i) bump(map, "first" + std::to_string(i));  // the table grows twice
    EXPECT_EQ(map.num_buckets(), 8192u);
  }
  // The two outgrown tables and the last; the small map's table is not kept.
  EXPECT_EQ(pool->kept_tables(), 3u);
  ArenaHashMap tiny(4, pool);
  EXPECT_EQ(pool->kept_tables(), 3u);  // nor does a small map take a kept table
  ArenaHashMap map(2048, pool);
  EXPECT_EQ(pool->kept_tables(), 2u);
  EXPECT_EQ(map.num_buckets(), 2048u);
  EXPECT_EQ(bump(map, "first1"), 1u);
  EXPECT_EQ(bump(map, "second"), 1u);
  size_t entries = 0;
  map.for_each([&](std::span<const uint8_t>, Addr) { ++entries; });
  EXPECT_EQ(entries, 2u);
  // Growing again takes the kept larger tables, each leaving the one it
  // outgrew: the pool never holds more than one table of a size.
  for (int i = 0; i < 3000; ++i) bump(map, "again" + std::to_string(i));
  EXPECT_EQ(map.num_buckets(), 8192u);
  EXPECT_EQ(pool->kept_tables(), 2u);
  EXPECT_EQ(bump(map, "first1"), 2u);
  EXPECT_EQ(bump(map, "again2999"), 2u);
}

// A page an arena fills comes with a twin from the same block; the twin
// serves the next request as a new page would, apart from the first.
TEST(ArenaPool, APairsSecondPageServesTheNextRequestZeroFilled) {
  auto pool = std::make_shared<ArenaPool>();
  MemoryArena first(pool);
  first.allocate(kArenaPageSize);
  const Addr filled = first.allocate(kArenaPageSize);  // a page of a new pair
  std::memset(first.ptr(filled), 0xab, kArenaPageSize);
  EXPECT_EQ(pool->kept_pages(), 0u);
  {
    MemoryArena second(pool);
    const Addr a = second.allocate(kArenaPageSize);
    EXPECT_NE(second.ptr(a), first.ptr(filled));
    const auto bytes = second.slice(a, kArenaPageSize);
    EXPECT_EQ(static_cast<uint32_t>(std::count(bytes.begin(), bytes.end(), 0)), kArenaPageSize);
    std::memset(second.ptr(a), 0xcd, kArenaPageSize);
  }
  const auto kept = first.slice(filled, kArenaPageSize);
  EXPECT_EQ(static_cast<uint32_t>(std::count(kept.begin(), kept.end(), 0xab)), kArenaPageSize);
  pool->release_kept();
  EXPECT_EQ(pool->kept_pages(), 0u);
}

// A released pool holds nothing, and arenas and maps made with it
// afterwards work as with a new one.
TEST(ArenaPool, ReleaseFreesWhatIsKeptAndThePoolServesOn) {
  auto pool = std::make_shared<ArenaPool>();
  {
    MemoryArena arena(pool);
    std::memset(arena.ptr(arena.allocate(1000)), 0xab, 1000);
    ArenaHashMap map(2048, pool);
    bump(map, "kept");
  }
  ASSERT_GT(pool->kept_pages(), 0u);  // the arena's page and the map's own
  ASSERT_EQ(pool->kept_tables(), 1u);
  MemoryArena in_use(pool);
  in_use.allocate(10);
  pool->release_kept();
  EXPECT_EQ(pool->kept_pages(), 0u);
  EXPECT_EQ(pool->kept_tables(), 0u);

  ArenaHashMap map(2048, pool);
  EXPECT_EQ(bump(map, "kept"), 1u);
  MemoryArena arena(pool);
  const auto bytes = arena.slice(arena.allocate(1000), 1000);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 1000);
}

// A table large enough to be mapped on its own grows, goes back to the
// pool, comes out empty and is freed like one from the allocator.
TEST(ArenaPool, MappedTablesServeAsAllocatedOnes) {
  auto pool = std::make_shared<ArenaPool>();
  constexpr size_t kMapped = kMappedTableBytes / sizeof(SharedArenaHashMap::Bucket);
  {
    ArenaHashMap map(kMapped / 2, pool);
    for (size_t i = 0; i < kMapped / 4 + 10; ++i) bump(map, "key" + std::to_string(i));
    EXPECT_EQ(map.num_buckets(), kMapped);  // grown from an allocated table to a mapped one
    EXPECT_EQ(bump(map, "key7"), 2u);
  }
  EXPECT_EQ(pool->kept_tables(), 2u);
  {
    ArenaHashMap map(kMapped, pool);
    EXPECT_EQ(pool->kept_tables(), 1u);
    EXPECT_EQ(bump(map, "key7"), 1u);
    size_t entries = 0;
    map.for_each([&](std::span<const uint8_t>, Addr) { ++entries; });
    EXPECT_EQ(entries, 1u);
  }
  pool->release_kept();
  EXPECT_EQ(pool->kept_tables(), 0u);
  ArenaHashMap fresh(kMapped, pool);
  EXPECT_EQ(bump(fresh, "key7"), 1u);
}

TEST(ArenaByteList, BlocksDoubleFromEightBytes) {
  MemoryArena arena;
  ArenaByteList list;
  std::vector<uint8_t> out;
  list.read_to_end(arena, out);
  EXPECT_TRUE(out.empty());

  std::vector<uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  list.write(arena, eight);
  EXPECT_EQ(list.block_count, 3);
  EXPECT_EQ(list.remaining, 0);
  EXPECT_EQ(arena.last_page_len(), 12u);  // 8 data bytes + 4 link bytes
  list.read_to_end(arena, out);
  EXPECT_EQ(out, eight);

  list.write_byte(arena, 9);
  EXPECT_EQ(list.block_count, 4);
  EXPECT_EQ(list.remaining, 15);
  EXPECT_EQ(arena.read_u32(list.head + 8), 12u);  // link to the 16-byte block
  out.clear();
  list.read_to_end(arena, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(ArenaByteList, LongInterleavedListsReadBack) {
  MemoryArena arena;
  ArenaByteList lists[3];
  std::vector<uint8_t> model[3];
  std::mt19937 rng(3);
  for (int i = 0; i < 40000; ++i) {
    const int which = rng() % 3;
    std::vector<uint8_t> chunk(rng() % 40);
    for (auto& b : chunk) b = static_cast<uint8_t>(rng());
    lists[which].write(arena, chunk);
    model[which].insert(model[which].end(), chunk.begin(), chunk.end());
  }
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> out;
    lists[i].read_to_end(arena, out);
    EXPECT_EQ(out, model[i]);
  }
  EXPECT_GT(lists[0].block_count, 16);  // blocks of 32768 repeat
}

}  // namespace
}  // namespace sorvane
