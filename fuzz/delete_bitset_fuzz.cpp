// A segment's delete file (body without the footer).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "sorvane-common/delete_bitset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto set = sorvane::DeleteBitSet::open(fuzz::owned({data, size}));
  if (!set) return 0;
  std::uint32_t alive = 0;
  auto it = set->iter_alive();
  while (it.next()) ++alive;
  if (alive != set->num_alive_docs()) __builtin_trap();
  for (std::uint32_t doc = 0; doc < set->num_bits() && doc < 100000; doc += 7) (void)set->is_alive(doc);
  return 0;
}
