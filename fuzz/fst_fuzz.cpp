// The FST: open, walk every key in order (whole and within bounds) and look
// the keys up again.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "sorvane-fst/fst.h"
#include "sorvane-fst/fst_automaton.h"
#include "sorvane-fst/fst_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto fst = sorvane::Fst::open(fuzz::owned({data, size}));
  if (!fst) return 0;
  const sorvane::FstAlwaysMatch all;
  fuzz::KeptKeys keys(64 * 1024);
  {
    sorvane::FstStream stream(*fst, &all, sorvane::FstBound::unbounded(), sorvane::FstBound::unbounded());
    for (std::size_t n = 0; n < 10000; ++n) {
      auto item = stream.next();
      if (!item) break;
      keys.offer(item->first);
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) (void)fst->get(keys[i]);
  if (keys.size() >= 2) {
    sorvane::FstStream stream(*fst, &all, sorvane::FstBound::excluded(keys[0]),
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
