// The page packer, run by the build:
//   page_packer --function <qualified name> <output folder> <source file>
// packs the folder (see page_packer.h) and writes the C++ source defining the
// function; the source is rewritten only when its text changes, so an
// unchanged page build recompiles nothing.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "pages/packer/page_packer.h"
#include "pages/packer/source_writer.h"

int main(int argc, char** argv) {
  if (argc != 5 || std::string_view(argv[1]) != "--function") {
    std::fprintf(stderr, "usage: page_packer --function <qualified name> <output folder> <source file>\n");
    return 2;
  }
  auto packed = pages::pack_folder(argv[3]);
  if (!packed) {
    std::fprintf(stderr, "page_packer: %s\n", packed.error().c_str());
    return 1;
  }
  auto source = pages::write_page_source(*packed, argv[2]);
  if (!source) {
    std::fprintf(stderr, "page_packer: %s\n", source.error().c_str());
    return 1;
  }
  std::string target = argv[4];
  if (auto old = pages::read_file(target); old && *old == *source) return 0;
  std::string temp = target + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << *source;
    out.flush();
    if (!out) {
      std::fprintf(stderr, "page_packer: cannot write %s\n", temp.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    std::fprintf(stderr, "page_packer: cannot replace %s\n", target.c_str());
    return 1;
  }
  return 0;
}
