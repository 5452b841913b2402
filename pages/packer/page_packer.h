#pragma once
// Packing the page build's output folder:
//   1. every page document (".html") gets the nonce placeholder as the nonce
//      attribute of each inline script element (one with content) and each
//      style element; the hashes of its inline scripts go into the page-hash
//      map under its key (an empty list when it has none); a changed document
//      is written back;
//   2. every script file (".js") has its hash in the script-hash list;
//   3. every file is compressed with Brotli (quality 11, 22-bit window).
// Keys are "/" + the path below the folder with "/" separators.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sorvane-common/result.h"

namespace pages {

inline constexpr int kBrotliWindowBits = 22;

struct PackedFile {
  std::string key;
  std::string bytes;  // as the folder holds it after packing
  std::string brotli;
};

struct PackedPages {
  std::vector<PackedFile> files;                                // by key
  std::vector<std::string> script_hashes;                       // by key of the script
  std::map<std::string, std::vector<std::string>> page_hashes;  // page key -> inline script hashes
};

// "'sha256-" + Base64 of the SHA-256 digest of `bytes` + "'".
std::string sha256_source(std::string_view bytes);

sorvane::Result<std::string> brotli_compress(std::string_view bytes);

// The whole content of a file.
sorvane::Result<std::string> read_file(const std::filesystem::path& path);

struct MarkedDocument {
  std::string text;
  std::vector<std::string> inline_script_hashes;  // in document order
};

// Step 1 for one document; the rest of the text is left as it stands.
MarkedDocument mark_inline_elements(std::string_view html);

sorvane::Result<PackedPages> pack_folder(const std::filesystem::path& folder);

}  // namespace pages
