#pragma once
// The compiled-in record of the pages: the asset map (key -> Brotli stream),
// the script-hash list and the page-hash map (page key -> hashes of that
// page's inline scripts). The page packer writes all three as constant data,
// so nothing is built at start and the pages stay compressed until a web view
// asks for one.
//
// Both maps are perfect-hash tables (hash and displace). A key is hashed once
// with the table's seed; the upper half of the hash picks one of the
// ceil(n / 5) buckets, whose displacement pair (d0, d1) turns the lower
// halves f1, f2 into the key's slot (f1 + d0 * f2 + d1) mod n. The builder
// chose seed and pairs so that every key lands in a slot of its own; a lookup
// reads one pair and compares the one key stored in that slot.
//
// Asset keys are "/" followed by the file's path below the output folder
// ("/index.html", "/assets/window-x9r7ancG.js"), compared exactly.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace config {

// The placeholders the packer gives inline script and style elements as
// their nonce attribute; serving puts a fresh nonce in their place.
inline constexpr std::string_view kScriptNoncePlaceholder = "__VANTREL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__VANTREL_STYLE_NONCE__";

enum class HashKind : std::uint8_t { script, style };

// A content-security source expression: "'sha256-" + Base64 (standard
// alphabet, padded) of the SHA-256 digest + "'", 53 characters.
struct PageHash {
  HashKind kind = HashKind::script;
  std::string_view source;
};

struct Asset {
  std::string_view brotli;  // one complete Brotli stream, 22-bit window
  std::size_t size = 0;     // bytes once decompressed
};

struct Displacement {
  std::uint32_t d0 = 0;
  std::uint32_t d1 = 0;
};

inline constexpr std::size_t kKeysPerBucket = 5;

constexpr std::size_t bucket_count(std::size_t keys) { return (keys + kKeysPerBucket - 1) / kKeysPerBucket; }

// 64-bit FNV-1a over the key (offset basis mixed with the seed), finished
// with a 64-bit avalanche so both halves depend on every byte.
constexpr std::uint64_t page_key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// The three values one hash yields for a table of `buckets` buckets and
// `slots` slots (both non-zero).
struct KeyPlace {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

constexpr KeyPlace key_place(std::uint64_t hash, std::size_t buckets, std::size_t slots) {
  auto high = static_cast<std::uint32_t>(hash >> 32);
  auto low = static_cast<std::uint32_t>(hash);
  return {static_cast<std::uint32_t>((static_cast<std::uint64_t>(high) * buckets) >> 32),
          static_cast<std::uint32_t>(low % slots), static_cast<std::uint32_t>(high % slots)};
}

constexpr std::uint32_t displaced_slot(const KeyPlace& place, Displacement d, std::size_t slots) {
  return static_cast<std::uint32_t>((place.f1 + static_cast<std::uint64_t>(d.d0) * place.f2 + d.d1) % slots);
}

template <class V>
struct PerfectHashMap {
  struct Entry {
    std::string_view key;
    V value;
  };

  std::uint64_t seed = 0;
  std::span<const Displacement> buckets;
  std::span<const Entry> slots;  // one entry per key

  // The entry of exactly `key`, or nullptr. Allocates nothing.
  constexpr const Entry* find_entry(std::string_view key) const {
    if (slots.empty()) return nullptr;
    auto place = key_place(page_key_hash(key, seed), buckets.size(), slots.size());
    const Entry& entry = slots[displaced_slot(place, buckets[place.bucket], slots.size())];
    return entry.key == key ? &entry : nullptr;
  }

  constexpr const V* find(std::string_view key) const {
    const Entry* entry = find_entry(key);
    return entry ? &entry->value : nullptr;
  }

  constexpr std::size_t size() const { return slots.size(); }
};

using AssetMap = PerfectHashMap<Asset>;
using PageHashMap = PerfectHashMap<std::span<const PageHash>>;

struct PageAssets {
  AssetMap assets;
  std::span<const PageHash> script_hashes;  // one per script file, any order
  PageHashMap page_hashes;                  // one entry per page document
};

}  // namespace config
