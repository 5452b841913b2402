// The FST: open, walk every key in order (whole and within bounds) and look
// the keys up again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "sorvane-fst/fst.h"
#include "sorvane-fst/fst_automaton.h"
#include "sorvane-fst/fst_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto fst = sorvane::Fst::open(fuzz::owned({data, size}));
  if (!fst) return 0;
  const sorvane::FstAlwaysMatch all;
  // Damaged bytes can make keys as long as the input, and as many as the
  // stream allows: the keys kept for the look-ups below stop at 64 KiB in
  // all, so that an input costs in proportion to its size.
  std::vector<std::vector<std::uint8_t>> keys;
  {
    sorvane::FstStream stream(*fst, &all, sorvane::FstBound::unbounded(), sorvane::FstBound::unbounded());
    std::size_t kept = 0;
    for (std::size_t n = 0; n < 10000; ++n) {
      auto item = stream.next();
      if (!item) break;
      if (kept >= 64 * 1024) continue;
      kept += item->first.size();
      keys.emplace_back(item->first.begin(), item->first.end());
    }
  }
  for (const auto& key : keys) (void)fst->get(key);
  if (keys.size() >= 2) {
    sorvane::FstStream stream(*fst, &all, sorvane::FstBound::excluded(keys.front()),
                              sorvane::FstBound::included(keys[keys.size() / 2]));
    for (std::size_t n = 0; n < 10000 && stream.next(); ++n) {
    }
  }
  // The FST as an automaton over itself.
  const sorvane::FstSetAutomaton self(*fst);
  sorvane::FstStream stream(*fst, &self, sorvane::FstBound::unbounded(), sorvane::FstBound::unbounded());
  for (std::size_t n = 0; n < 10000 && stream.next(); ++n) {
  }
  return 0;
}
