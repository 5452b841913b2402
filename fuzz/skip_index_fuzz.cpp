// The document store's skip index on its own: every layer-0 checkpoint in
// order, and a lookup of the documents around a spread of them. A lookup on
// damaged bytes may walk a whole layer, so looking up every checkpoint made
// one input cost the square of its size: 64 spread over the layer reach the
// same code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "sorvane/store/skip_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto index = sorvane::SkipIndex::load(fuzz::owned({data, size}));
  if (!index) return 0;
  std::vector<sorvane::Checkpoint> checkpoints;
  auto cursor = index->checkpoints();
  for (int n = 0; n < 100000; ++n) {
    auto checkpoint = cursor.next();
    if (!checkpoint || !*checkpoint) break;
    checkpoints.push_back(**checkpoint);
  }
  const std::size_t step = checkpoints.size() / 64 + 1;
  for (std::size_t i = 0; i < checkpoints.size(); i += step) {
    (void)index->locate(checkpoints[i].doc_start);
    (void)index->locate(checkpoints[i].doc_end);
  }
  (void)index->locate(0xFFFFFFFFu);
  return 0;
}
