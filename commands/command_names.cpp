#include "commands/command_names.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <bit>
#include <cstring>

namespace commands {
namespace {

// The rows come from the page contract (pages/contract/commands.json), which
// the build turns into this include; the pages' typed calls come from the
// same description, so the two sides name the same commands.
constexpr CommandName kNames[] = {
#include "commands/command_table.inc"
};
constexpr std::size_t kCommandCount = std::size(kNames);
// An entry keeps its command's index in one byte.
static_assert(kCommandCount <= 256, "command indexes must fit in a byte");

constexpr std::size_t kMinLength = 6;
constexpr std::size_t kMaxLength = 41;
constexpr std::size_t kMaxWords = (kMaxLength + 7) / 8;

constexpr std::size_t word_count(std::size_t length) { return (length + 7) / 8; }

// Word `w` of a name of `length` bytes, little-endian: bytes [8w, 8w+8),
// except the last word, which is the name's last 8 bytes (overlapping the
// word before it). A name shorter than 8 bytes is one zero-padded word.
constexpr std::uint64_t word_at(std::string_view name, std::size_t w) {
  std::size_t start = w * 8;
  if (w + 1 == word_count(name.size()) && name.size() >= 8) start = name.size() - 8;
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8 && start + i < name.size(); ++i) {
    word |= std::uint64_t(static_cast<unsigned char>(name[start + i])) << (8 * i);
  }
  return word;
}

struct Entry {
  std::array<std::uint64_t, kMaxWords> words{};
  std::uint8_t length = 0;
  std::uint8_t index = 0;  // into kNames
};

constexpr bool entry_less(const Entry& a, const Entry& b) {
  if (a.length != b.length) return a.length < b.length;
  return a.words < b.words;
}

struct Table {
  std::array<Entry, kCommandCount> entries{};
  // Entries of length L are [first[L], first[L + 1]).
  std::array<std::uint16_t, kMaxLength + 2> first{};
};

constexpr Table build_table() {
  Table t;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    auto name = kNames[i].name;
    Entry& e = t.entries[i];
    e.length = static_cast<std::uint8_t>(name.size());
    e.index = static_cast<std::uint8_t>(i);
    for (std::size_t w = 0; w < word_count(name.size()); ++w) e.words[w] = word_at(name, w);
  }
  std::sort(t.entries.begin(), t.entries.end(), entry_less);
  std::size_t at = 0;
  for (std::size_t length = 0; length <= kMaxLength + 1; ++length) {
    while (at < kCommandCount && t.entries[at].length < length) ++at;
    t.first[length] = static_cast<std::uint16_t>(at);
  }
  return t;
}

constexpr bool names_valid() {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    auto name = kNames[i].name;
    if (name.size() < kMinLength || name.size() > kMaxLength) return false;
    if (i > 0 && !(kNames[i - 1].name < name)) return false;  // sorted, no repeats
  }
  return true;
}
static_assert(names_valid(), "command names must be 6 to 41 bytes, sorted and distinct");

constexpr Table kTable = build_table();

inline std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

constinit const std::span<const CommandName> kCommandNames{kNames};

std::optional<std::size_t> find_command(std::string_view name) noexcept {
  const std::size_t length = name.size();
  if (length < kMinLength || length > kMaxLength) return std::nullopt;
  std::array<std::uint64_t, kMaxWords> words{};
  const std::size_t count = word_count(length);
  if (length < 8) {
    for (std::size_t i = 0; i < length; ++i) words[0] |= std::uint64_t(static_cast<unsigned char>(name[i])) << (8 * i);
  } else {
    for (std::size_t w = 0; w + 1 < count; ++w) words[w] = load_word(name.data() + 8 * w);
    words[count - 1] = load_word(name.data() + length - 8);
  }
  std::size_t lo = kTable.first[length];
  std::size_t hi = kTable.first[length + 1];
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const auto& e = kTable.entries[mid];
    std::size_t w = 0;
    while (w < count && e.words[w] == words[w]) ++w;
    if (w == count) return e.index;
    if (e.words[w] < words[w]) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

}  // namespace commands
