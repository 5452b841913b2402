#include "items/kept_item_index.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "items/item_schema.h"
#include "items/item_tokenizers.h"
#include "platform/atomic_file.h"
#include "platform/index_folders.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

namespace fs = std::filesystem;

// Raised when the same documents would make other index files: the item
// analyzers, the index settings, the engine's index format or the files kept
// here change.
constexpr std::string_view kKeptFormat = "kept item index 1";
constexpr std::string_view kFingerprintFile = "fingerprint";
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a over 8-byte words (the last few bytes one by one), fed piece by
// piece: a word at a time keeps the check of a few megabytes of kept files
// to a millisecond or two.
class Hash {
 public:
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      state_ = (state_ ^ word) * kFnvPrime;
      state_ ^= state_ >> 29;
    }
    for (; i < size; ++i) state_ = (state_ ^ p[i]) * kFnvPrime;
  }
  // A length first, so that neighbouring pieces cannot trade bytes.
  void piece(const void* data, std::size_t size) {
    const std::uint64_t length = size;
    bytes(&length, sizeof length);
    bytes(data, size);
  }
  std::string hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(state_));
    return text;
  }

 private:
  std::uint64_t state_ = kFnvOffset;
};

std::string content_hash(const std::vector<std::uint8_t>& bytes) {
  Hash hash;
  hash.bytes(bytes.data(), bytes.size());
  return hash.hex();
}

struct KeptFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

sorvane::Result<std::vector<std::uint8_t>> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return sorvane::err("cannot read " + path.string());
  const auto size = in.tellg();
  if (size < 0) return sorvane::err("cannot read " + path.string());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return sorvane::err("cannot read " + path.string());
  return bytes;
}

// Written beside and renamed over (platform/atomic_file.h): a file is whole
// or absent, and a file that a running index shares through a link is never
// written into. Not flushed: a kept index lost in a crash is rebuilt.
sorvane::Result<void> write_whole(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return platform::write_file_atomically(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0644, platform::Flush::kCache);
}

// A kept file's name must stay one plain name inside the folder.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name != kFingerprintFile;
}

// The files a reopened index needs: meta.json, the managed list and every
// existing file of the committed segments.
sorvane::Result<std::vector<KeptFile>> committed_files(const sorvane::Index& index) {
  auto metas = index.load_metas();
  if (!metas) return sorvane::err(metas.error().display());
  std::vector<std::string> names = {"meta.json", ".managed.json"};
  for (const auto& segment : metas->segments) {
    std::vector<std::string> files(segment.list_files().begin(), segment.list_files().end());
    std::sort(files.begin(), files.end());
    names.insert(names.end(), files.begin(), files.end());
  }
  std::vector<KeptFile> kept;
  for (auto& name : names) {
    auto exists = index.directory().exists(name);
    if (!exists) return sorvane::err(exists.error().display());
    // A segment without deletes names a delete file that was never written.
    if (!*exists) continue;
    auto bytes = index.directory().atomic_read(name);
    if (!bytes) return sorvane::err(bytes.error().display());
    kept.push_back({std::move(name), std::move(*bytes)});
  }
  return kept;
}

// The kept files, each checked against the fingerprint file's size and hash.
sorvane::Result<std::vector<KeptFile>> checked_kept_files(const fs::path& kept, std::string_view fingerprint) {
  auto listing = read_whole(kept / kFingerprintFile);
  if (!listing) return sorvane::err("no kept item index");
  std::istringstream lines(std::string(listing->begin(), listing->end()));
  std::string line;
  if (!std::getline(lines, line) || line != fingerprint) return sorvane::err("kept for other documents");
  std::vector<KeptFile> files;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::size_t size = 0;
    std::string hash;
    std::string name;
    if (!(fields >> size >> hash >> name) || !plain_name(name)) return sorvane::err("malformed line: " + line);
    auto bytes = read_whole(kept / name);
    if (!bytes) return sorvane::err(bytes.error());
    if (bytes->size() != size || content_hash(*bytes) != hash) return sorvane::err("altered: " + name);
    files.push_back({std::move(name), std::move(*bytes)});
  }
  if (files.empty()) return sorvane::err("no kept files");
  return files;
}

}  // namespace

std::string start_fingerprint(std::span<const sorvane::DefaultDocument> documents) {
  Hash hash;
  hash.piece(kKeptFormat.data(), kKeptFormat.size());
  const std::uint64_t count = documents.size();
  hash.bytes(&count, sizeof count);
  for (const auto& document : documents) {
    const auto entries = document.entries();
    hash.piece(entries.data(), entries.size_bytes());
    const auto nodes = document.node_buffer();
    hash.piece(nodes.data(), nodes.size_bytes());
  }
  return hash.hex();
}

sorvane::Result<void> keep_item_index(const sorvane::Index& index, const fs::path& kept, std::string_view fingerprint) {
  SORVANE_ASSIGN_OR_RETURN(const auto files, committed_files(index));
  std::error_code error;
  // Whatever was kept before goes first, its fingerprint file before all.
  fs::remove(kept / kFingerprintFile, error);
  fs::remove_all(kept, error);
  fs::create_directories(kept, error);
  if (error) return sorvane::err("cannot make " + kept.string() + ": " + error.message());
  std::string listing = std::string(fingerprint) + '\n';
  for (const auto& file : files) {
    SORVANE_TRY(write_whole(kept / file.name, file.bytes));
    listing += std::to_string(file.bytes.size()) + ' ' + content_hash(file.bytes) + ' ' + file.name + '\n';
  }
  // The listing last: until it is whole, nothing here is reused.
  SORVANE_TRY(write_whole(kept / kFingerprintFile,
                          std::span(reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size())));
  return sorvane::ok();
}

sorvane::Result<sorvane::Index> reopen_kept_item_index(const fs::path& kept, std::string_view fingerprint) {
  SORVANE_ASSIGN_OR_RETURN(const auto files, checked_kept_files(kept, fingerprint));
  auto parent = platform::index_folder();
  if (!parent) return sorvane::err(parent.error());
  auto dir = sorvane::create_temp_mmap_directory(*parent);
  if (!dir) return sorvane::err(dir.error().display());
  for (const auto& file : files) {
    // A link where the folders share a file system: the engine never writes
    // into a file it has finished (it writes new files and renames meta.json
    // and the managed list over), so the kept file stays as it is.
    std::error_code linked;
    fs::create_hard_link(kept / file.name, dir->root() / file.name, linked);
    if (!linked) continue;
    auto written = dir->atomic_write(file.name, file.bytes);
    if (!written) return sorvane::err(written.error().display());
  }
  auto index =
      sorvane::open_index_in_dir(item_index_builder(), std::make_unique<sorvane::MmapDirectory>(std::move(*dir)));
  if (!index) return sorvane::err(index.error().display());
  register_item_tokenizers(index->tokenizers());
  return std::move(*index);
}

}  // namespace items
