#include "sorvane/query/levenshtein_automaton.h"
#include "sorvane-common/utf8_encode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

#include "sorvane-common/fatal.h"

namespace sorvane {
namespace {

// What a UTF-8 lead byte promises: the continuation bytes that follow and
// the range of the first of them (the later ones are 80..BF). Lead bytes
// that no character starts with have no entry.
struct LeadByte {
  uint8_t continuations;
  uint8_t first_lo;
  uint8_t first_hi;
};

std::optional<LeadByte> lead_byte(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return LeadByte{1, 0x80, 0xBF};
  if (b == 0xE0) return LeadByte{2, 0xA0, 0xBF};
  if (b == 0xED) return LeadByte{2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return LeadByte{2, 0x80, 0xBF};
  if (b == 0xF0) return LeadByte{3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return LeadByte{3, 0x80, 0xBF};
  if (b == 0xF4) return LeadByte{3, 0x80, 0x8F};
  return std::nullopt;
}

// The code points of `text`, or nothing when it is not UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const std::optional<LeadByte> lead = lead_byte(b);
    if (!lead || text.size() - i <= lead->continuations) return std::nullopt;
    char32_t cp = b & (0x3F >> lead->continuations);
    for (uint8_t k = 1; k <= lead->continuations; ++k) {
      const auto c = static_cast<uint8_t>(text[i + k]);
      const uint8_t lo = k == 1 ? lead->first_lo : 0x80;
      const uint8_t hi = k == 1 ? lead->first_hi : 0xBF;
      if (c < lo || c > hi) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(cp);
    i += 1 + lead->continuations;
  }
  return out;
}

std::string encode_utf8(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

// The character-level automaton. The text's distinct characters are the
// symbols 0 .. m - 1 (in code point order); kOther stands for every other
// character.
//
// A state after reading a characters is row D of the edit-distance table
// (D[b]: edits between the characters read and the text's first b
// characters) and, with transposition, the row T of pending transposition
// values (T[b] = D_before[b - 2] + 1 when the last character read equals
// text[b - 1], usable when the next one equals text[b - 2]). Values are
// capped at K = distance + 1, which no later step can bring lower. Since
// D[b] >= |b - a|, every value below K lies in a window of at most
// 2 * distance + 1 positions; a state is that window: its first position
// and its values, two bits each. The sink is state 0 (nothing below K); in
// prefix mode a match becomes an absorbing state per distance.
class CharAutomaton {
 public:
  static constexpr uint32_t kOther = ~uint32_t{0};
  static constexpr size_t kMaxWindow = 2 * kMaxLevenshteinDistance + 1;

  struct Special {
    uint32_t symbol;
    uint32_t next;
  };

  CharAutomaton(const std::u32string& text, uint8_t distance, bool transposition, bool prefix)
      : k_(distance), cap_(static_cast<uint8_t>(distance + 1)), transposition_(transposition), prefix_(prefix) {
    alphabet_.assign(text.begin(), text.end());
    std::sort(alphabet_.begin(), alphabet_.end());
    alphabet_.erase(std::unique(alphabet_.begin(), alphabet_.end()), alphabet_.end());
    text_.reserve(text.size());
    for (char32_t c : text) {
      text_.push_back(
          static_cast<uint32_t>(std::lower_bound(alphabet_.begin(), alphabet_.end(), c) - alphabet_.begin()));
    }
    build();
  }

  const std::vector<char32_t>& alphabet() const { return alphabet_; }
  size_t num_states() const { return records_.size(); }
  uint32_t start() const { return start_; }
  LevenshteinDistance record(size_t state) const { return records_[state]; }
  bool absorbing(size_t state) const { return rows_[state].lo == kAbsorbing; }
  // The next state on a character the state does not single out.
  uint32_t other(size_t state) const { return other_[state]; }
  // The characters whose next state differs from `other`.
  std::span<const Special> specials(size_t state) const {
    return std::span<const Special>(specials_).subspan(special_begin_[state],
                                                       special_begin_[state + 1] - special_begin_[state]);
  }

 private:
  static constexpr uint64_t kAbsorbing = ~uint64_t{0};
  static constexpr size_t kScratch = 16;

  struct Row {
    uint64_t lo = 0;
    uint8_t width = 0;
    std::array<uint8_t, kMaxWindow> d{};
    std::array<uint8_t, kMaxWindow> t{};

    uint32_t packed() const {
      uint32_t out = width;
      for (size_t i = 0; i < width; ++i) out |= uint32_t{d[i]} << (3 + 2 * i) | uint32_t{t[i]} << (13 + 2 * i);
      return out;
    }
  };
  struct Key {
    uint64_t lo;
    uint32_t packed;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<uint64_t>()(key.lo * 0x9E3779B97F4A7C15ULL ^ key.packed);
    }
  };

  uint8_t at_d(const Row& row, uint64_t b) const {
    return b >= row.lo && b - row.lo < row.width ? row.d[b - row.lo] : cap_;
  }
  uint8_t at_t(const Row& row, uint64_t b) const {
    return b >= row.lo && b - row.lo < row.width ? row.t[b - row.lo] : cap_;
  }

  void build() {
    records_.push_back(LevenshteinDistance::at_least(cap_));  // the sink, state 0
    rows_.emplace_back();
    Row first;
    const uint64_t n = text_.size();
    first.width = static_cast<uint8_t>(std::min<uint64_t>(n, k_) + 1);
    for (uint8_t b = 0; b < first.width; ++b) {
      first.d[b] = b;
      first.t[b] = cap_;
    }
    start_ = intern(first);

    other_.assign(1, 0);
    special_begin_.assign(2, 0);
    std::vector<uint32_t> symbols;
    for (size_t state = 1; state < rows_.size(); ++state) {
      const Row row = rows_[state];
      if (row.lo == kAbsorbing) {
        other_.push_back(static_cast<uint32_t>(state));
        special_begin_.push_back(static_cast<uint32_t>(specials_.size()));
        continue;
      }
      const uint32_t other = step(row, kOther);
      other_.push_back(other);
      // Only the characters at the positions the step compares with can
      // lead elsewhere.
      symbols.clear();
      const uint64_t from = row.lo >= 2 ? row.lo - 2 : 0;
      const uint64_t to = std::min<uint64_t>(n, last_position(row));
      for (uint64_t i = from; i < to; ++i) {
        if (std::find(symbols.begin(), symbols.end(), text_[i]) == symbols.end()) symbols.push_back(text_[i]);
      }
      for (uint32_t symbol : symbols) {
        const uint32_t next = step(row, symbol);
        if (next != other) specials_.push_back(Special{symbol, next});
      }
      special_begin_.push_back(static_cast<uint32_t>(specials_.size()));
    }
  }

  // The last text position whose value a step from `row` can bring below
  // the cap.
  uint64_t last_position(const Row& row) const { return std::min<uint64_t>(text_.size(), row.lo + row.width + 1 + k_); }

  // The state after reading `symbol` in `row`.
  uint32_t step(const Row& row, uint32_t symbol) {
    const uint64_t lo = row.lo;
    const uint64_t hi = last_position(row);
    std::array<uint8_t, kScratch> next_d;
    std::array<uint8_t, kScratch> next_t;
    size_t len = 0;
    uint8_t left = cap_;  // the new value at b - 1
    for (uint64_t b = lo; b <= hi; ++b, ++len) {
      uint32_t v = at_d(row, b) + 1u;
      if (b >= 1) {
        v = std::min<uint32_t>(v, left + 1u);
        v = std::min<uint32_t>(v, at_d(row, b - 1) + (text_[b - 1] == symbol ? 0u : 1u));
      }
      if (transposition_ && b >= 2 && text_[b - 2] == symbol) v = std::min<uint32_t>(v, at_t(row, b));
      left = static_cast<uint8_t>(std::min<uint32_t>(v, cap_));
      next_d[len] = left;
      uint8_t pending = cap_;
      if (transposition_ && b >= 2 && text_[b - 1] == symbol) {
        pending = static_cast<uint8_t>(std::min<uint32_t>(at_d(row, b - 2) + 1u, cap_));
      }
      next_t[len] = pending;
    }
    size_t first = 0;
    size_t last = len;
    auto live = [&](size_t i) { return next_d[i] < cap_ || next_t[i] < cap_; };
    while (first < last && !live(first)) ++first;
    while (last > first && !live(last - 1)) --last;
    if (first == last) return 0;
    if (last - first > kMaxWindow) fatal("Levenshtein automaton: a state wider than its window");

    Row out;
    out.lo = lo + first;
    out.width = static_cast<uint8_t>(last - first);
    for (size_t i = 0; i < out.width; ++i) {
      out.d[i] = next_d[first + i];
      out.t[i] = next_t[first + i];
    }
    return intern(out);
  }

  uint32_t intern(const Row& row) {
    const uint8_t final_distance = at_d(row, text_.size());
    Row stored = row;
    LevenshteinDistance record = LevenshteinDistance::exact_distance(final_distance);
    if (prefix_ && final_distance <= k_) {
      stored = Row{};
      stored.lo = kAbsorbing;
      stored.width = final_distance;
    } else if (final_distance > k_) {
      uint8_t least = cap_;
      for (size_t i = 0; i < row.width; ++i) least = std::min(least, row.d[i]);
      record = LevenshteinDistance::at_least(least);
    }
    const Key key{stored.lo, stored.lo == kAbsorbing ? stored.width : stored.packed()};
    auto [it, inserted] = ids_.try_emplace(key, static_cast<uint32_t>(rows_.size()));
    if (inserted) {
      rows_.push_back(stored);
      records_.push_back(record);
    }
    return it->second;
  }

  uint8_t k_;
  uint8_t cap_;
  bool transposition_;
  bool prefix_;
  std::vector<char32_t> alphabet_;
  std::vector<uint32_t> text_;  // the text as symbols
  std::unordered_map<Key, uint32_t, KeyHash> ids_;
  std::vector<Row> rows_;
  std::vector<LevenshteinDistance> records_;
  std::vector<uint32_t> other_;
  std::vector<uint32_t> special_begin_;  // per state, into specials_
  std::vector<Special> specials_;
  uint32_t start_ = 0;
};

// Expands the character automaton into byte rows. A character state's row
// sends every byte that starts a character to the state's `other`
// transition, through shared intermediate states for the remaining
// continuation bytes; only the characters the state singles out get
// intermediate states of their own.
class ByteAutomatonBuilder {
 public:
  explicit ByteAutomatonBuilder(const CharAutomaton& chars) : chars_(chars) {
    for (char32_t c : chars.alphabet()) utf8_.push_back(encode_utf8(c));
  }

  LevenshteinDfa build() {
    const size_t n = chars_.num_states();
    // Room for the intermediate states too, at about three per state.
    table_.reserve(n * 256 * 4);
    table_.assign(n * 256, 0);
    records_.resize(n);
    for (size_t s = 0; s < n; ++s) records_[s] = chars_.record(s);
    for (size_t s = 1; s < n; ++s) fill_char_state(static_cast<uint32_t>(s));
    return LevenshteinDfa(std::move(table_), std::move(records_), chars_.start());
  }

 private:
  static size_t at(uint32_t state, uint32_t byte) { return static_cast<size_t>(state) * 256 + byte; }

  uint32_t add_state(LevenshteinDistance record) {
    const auto id = static_cast<uint32_t>(records_.size());
    records_.push_back(record);
    table_.resize(table_.size() + 256, 0);
    return id;
  }

  // A state that takes `remaining` continuation bytes and then goes to
  // `target`. The first continuation byte's narrower ranges after E0, ED,
  // F0 and F4 (overlong forms, surrogates) are not told apart: that would
  // take four more states per target, and dictionary keys are text.
  uint32_t skip_state(uint32_t target, uint8_t remaining) {
    if (target == LevenshteinDfa::kSink) return LevenshteinDfa::kSink;
    const uint64_t key = uint64_t{target} << 8 | remaining;
    if (auto it = skips_.find(key); it != skips_.end()) return it->second;
    uint32_t after = target;
    if (remaining > 1) after = skip_state(target, static_cast<uint8_t>(remaining - 1));
    const uint32_t id = add_state(LevenshteinDistance::at_least(records_[target].value));
    fill_continuations(id, after);
    skips_.emplace(key, id);
    return id;
  }

  void fill_continuations(uint32_t state, uint32_t next) {
    std::fill(table_.begin() + static_cast<ptrdiff_t>(at(state, 0x80)),
              table_.begin() + static_cast<ptrdiff_t>(at(state, 0xC0)), next);
  }

  void fill_char_state(uint32_t state) {
    if (chars_.absorbing(state)) {
      std::fill(table_.begin() + static_cast<ptrdiff_t>(at(state, 0)),
                table_.begin() + static_cast<ptrdiff_t>(at(state, 0)) + 256, state);
      return;
    }
    const uint32_t other = chars_.other(state);
    for (uint32_t b = 0; b < 0x80; ++b) table_[at(state, b)] = other;
    for (uint32_t b = 0x80; b < 0x100; ++b) {
      const std::optional<LeadByte> lead = lead_byte(static_cast<uint8_t>(b));
      if (!lead) continue;  // the sink
      const uint32_t target = skip_state(other, lead->continuations);
      table_[at(state, b)] = target;
    }
    // The characters the state singles out, each along its bytes.
    const LevenshteinDistance inner = LevenshteinDistance::at_least(chars_.record(state).value);
    prefixes_.clear();
    for (const CharAutomaton::Special& special : chars_.specials(state)) {
      const std::string& bytes = utf8_[special.symbol];
      const auto lead_value = static_cast<uint8_t>(bytes[0]);
      uint32_t parent = state;
      uint32_t prefix = 0;
      for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        prefix = prefix << 8 | static_cast<uint8_t>(bytes[i]);
        auto found = std::find_if(prefixes_.begin(), prefixes_.end(),
                                  [&](const auto& entry) { return entry.first == prefix && entry.second.first == i; });
        uint32_t id;
        if (found != prefixes_.end()) {
          id = found->second.second;
        } else {
          id = intermediate_state(other, *lead_byte(lead_value), static_cast<uint8_t>(i + 1), inner);
          prefixes_.push_back({prefix, {i, id}});
          table_[at(parent, static_cast<uint8_t>(bytes[i]))] = id;
        }
        parent = id;
      }
      table_[at(parent, static_cast<uint8_t>(bytes.back()))] = special.next;
    }
  }

  // The state after `depth` bytes of a character led by `lead`: any
  // completion not singled out reaches `other`.
  uint32_t intermediate_state(uint32_t other, LeadByte lead, uint8_t depth, LevenshteinDistance record) {
    const auto left = static_cast<uint8_t>(lead.continuations - depth);
    const uint32_t elsewhere = left == 0 ? other : skip_state(other, left);
    const uint32_t id = add_state(record);
    fill_continuations(id, elsewhere);
    return id;
  }

  const CharAutomaton& chars_;
  std::vector<std::string> utf8_;  // per symbol
  std::vector<uint32_t> table_;
  std::vector<LevenshteinDistance> records_;
  std::unordered_map<uint64_t, uint32_t> skips_;
  // The intermediate states of the character state being filled: (prefix
  // bytes, (prefix length - 1, state)).
  std::vector<std::pair<uint32_t, std::pair<size_t, uint32_t>>> prefixes_;
};

}  // namespace

LevenshteinDfa::State LevenshteinDfa::eval(std::string_view bytes) const {
  State state = initial_;
  for (char c : bytes) state = accept(state, static_cast<uint8_t>(c));
  return state;
}

LevenshteinAutomatonBuilder::LevenshteinAutomatonBuilder(uint8_t max_distance, bool transposition_cost_one)
    : max_distance_(max_distance), transposition_(transposition_cost_one) {
  if (max_distance > kMaxLevenshteinDistance) fatal("Levenshtein builder asked for a distance above 2");
}

std::optional<LevenshteinDfa> LevenshteinAutomatonBuilder::build_dfa(std::string_view text, bool prefix) const {
  const std::optional<std::u32string> chars = decode_utf8(text);
  if (!chars || chars->size() > kMaxLevenshteinTextChars) return std::nullopt;
  const CharAutomaton automaton(*chars, max_distance_, transposition_, prefix);
  return ByteAutomatonBuilder(automaton).build();
}

const LevenshteinAutomatonBuilder& levenshtein_builder(uint8_t distance, bool transposition_cost_one) {
  if (distance > kMaxLevenshteinDistance) fatal("Levenshtein builder asked for a distance above 2");
  struct Slot {
    std::once_flag once;
    std::unique_ptr<LevenshteinAutomatonBuilder> builder;
  };
  static std::array<std::array<Slot, 2>, kMaxLevenshteinDistance + 1> slots;
  Slot& slot = slots[distance][transposition_cost_one ? 1 : 0];
  std::call_once(slot.once, [&] {
    slot.builder = std::make_unique<LevenshteinAutomatonBuilder>(distance, transposition_cost_one);
  });
  return *slot.builder;
}

}  // namespace sorvane
