// The document store's skip index on its own: every layer-0 checkpoint in
// order, and a lookup of the documents around each one.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "sorvane/store/skip_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto index = sorvane::SkipIndex::load(fuzz::owned({data, size}));
  if (!index) return 0;
  auto cursor = index->checkpoints();
  for (int n = 0; n < 100000; ++n) {
    auto checkpoint = cursor.next();
    if (!checkpoint || !*checkpoint) break;
    (void)index->locate((*checkpoint)->doc_start);
    (void)index->locate((*checkpoint)->doc_end);
  }
  (void)index->locate(0xFFFFFFFFu);
  return 0;
}
