// The footer every engine file ends with, and the composite (sectioned)
// file most of them hold: every section is read whole.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "sorvane/directory/composite_file.h"
#include "sorvane/directory/footer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  auto file = sorvane::extract_footer(fuzz::slice(input));
  if (file) (void)sorvane::is_compatible(file->first);
  // The body as the composite reader sees it: with a footer, what it
  // leaves; without one, the whole input.
  auto composite = sorvane::CompositeFile::open(file ? file->second : fuzz::slice(input));
  if (!composite) return 0;
  for (std::uint32_t field = 0; field < 16; ++field) {
    for (std::uint64_t idx = 0; idx < 2; ++idx) {
      if (auto section = composite->section(field, idx)) (void)section->read_all();
    }
  }
  return 0;
}
