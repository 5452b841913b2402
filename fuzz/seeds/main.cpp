// fuzz_seeds <corpus folder>: writes the seed inputs of every fuzz target,
// each made by the project's own writers, as <folder>/<target>/seed-<name>.
// Files of other names (inputs kept from mended faults) are left alone.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "fuzz/seeds/seeds.h"

namespace fuzz_seeds {

std::vector<TargetSeeds> all_seeds() {
  std::vector<TargetSeeds> out;
  add_json_seeds(out);
  add_engine_seeds(out);
  add_settings_seeds(out);
  add_app_seeds(out);
  return out;
}

}  // namespace fuzz_seeds

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds <corpus folder>\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::size_t written = 0;
  for (const auto& target : fuzz_seeds::all_seeds()) {
    const auto folder = root / target.name;
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().starts_with("seed-")) std::filesystem::remove(entry.path());
    for (const auto& [name, bytes] : target.seeds) {
      std::ofstream out(folder / ("seed-" + name), std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) {
        std::cerr << "cannot write " << (folder / name) << "\n";
        return 1;
      }
      ++written;
    }
  }
  std::cout << written << " seeds written\n";
  return 0;
}
