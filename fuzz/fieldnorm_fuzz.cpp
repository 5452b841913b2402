// The field norms file (body without the footer): every field's reader and
// its bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "sorvane/fieldnorm/fieldnorm_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto readers = sorvane::FieldNormReaders::open(fuzz::slice({data, size}));
  if (!readers) return 0;
  for (std::uint32_t field = 0; field < 8; ++field) {
    auto reader = readers->get_field(field);
    if (!reader || !*reader) continue;
    for (std::uint32_t doc = 0; doc < (*reader)->num_docs(); ++doc) (void)(*reader)->fieldnorm(doc);
  }
  return 0;
}
