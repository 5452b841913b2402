// .managed.json: the list of files the index folder's collector may remove.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/memory_directory.h"
#include "sorvane/directory/managed_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto dir = std::make_unique<fuzz::MemoryDirectory>(fuzz::MemoryDirectory::Files{
      {sorvane::kManagedFileName, std::string(reinterpret_cast<const char*>(data), size)}});
  auto managed = sorvane::ManagedDirectory::wrap(std::move(dir));
  if (managed) (void)managed->managed_paths();
  return 0;
}
