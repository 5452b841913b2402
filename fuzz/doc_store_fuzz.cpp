// The document store (body without the footer): its skip index and every
// document's bytes, in order and by lookup.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "sorvane/store/store_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto store = sorvane::StoreReader::open(fuzz::slice({data, size}), 4);
  if (!store) return 0;
  auto docs = store->iter_document_bytes(nullptr);
  std::uint32_t count = 0;
  while (count < 100000) {
    auto doc = docs.next();
    if (!doc || !*doc) break;
    ++count;
  }
  for (std::uint32_t doc = 0; doc <= count + 1; doc += 1 + count / 64) (void)store->document_bytes(doc);
  return 0;
}
