// meta.json: the root record of an index folder, read as an index opens.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/memory_directory.h"
#include "sorvane/core/index_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::MemoryDirectory dir({{sorvane::kMetaFileName, std::string(reinterpret_cast<const char*>(data), size)}});
  const sorvane::SegmentMetaInventory inventory;
  auto meta = sorvane::load_metas(dir, inventory);
  if (meta) {
    // What was read writes out again.
    (void)sorvane::serialize_index_meta(meta->untracked());
    for (const auto& segment : meta->segments) (void)segment.list_files();
  }
  return 0;
}
