// Request paths of the two page schemes. The input is a request path, then
// optionally a line feed and a Range header. The application's page scheme
// resolves and serves it from a one-document page record; the asset scheme
// checks it against a scope holding only the target's own temporary folder
// (one small file) and serves it with the range.
#include <brotli/encode.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "config/page_server.h"
#include "platform/shell/asset_protocol.h"
#include "platform/shell/asset_scope.h"

namespace {

struct Fixture {
  std::string folder;
  std::string document;
  std::string compressed;
  std::array<config::Displacement, 1> buckets{};
  std::array<config::AssetMap::Entry, 1> slots{};
  std::array<config::PageHash, 1> hashes{};
  config::PageAssets pages;
  platform::shell::AssetScope scope;

  Fixture() {
    folder = (std::filesystem::temp_directory_path() / "vantrel-page-fuzz-XXXXXX").native();
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    std::ofstream(std::filesystem::path(folder) / "clip.png", std::ios::binary) << std::string(300, 'x');
    scope.add_pattern(folder + "/**", {});

    document = std::string("<html><script nonce=\"") + std::string(config::kScriptNoncePlaceholder) +
               "\">1</script><style nonce=\"" + std::string(config::kStyleNoncePlaceholder) + "\"></style></html>";
    std::size_t size = BrotliEncoderMaxCompressedSize(document.size());
    compressed.resize(size);
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, 22, BROTLI_MODE_TEXT, document.size(),
                               reinterpret_cast<const std::uint8_t*>(document.data()), &size,
                               reinterpret_cast<std::uint8_t*>(compressed.data())))
      std::abort();
    compressed.resize(size);
    // One key: one bucket, one slot, every hash lands in it.
    slots[0] = {config::kLauncherDocument, {compressed, document.size()}};
    hashes[0] = {config::HashKind::script, "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"};
    pages.assets = {0, buckets, slots};
    pages.script_hashes = hashes;
  }
  ~Fixture() { std::filesystem::remove_all(folder); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  const std::string_view path = input.substr(0, line_end);
  const std::string_view range = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  Fixture& f = fixture();

  (void)config::resolve_page_key(f.pages, path);
  (void)config::serve_page(f.pages, "default-src 'self'; img-src asset:", path);

  // The asset scheme, as asked for a path inside the scope and as given.
  (void)platform::shell::serve_asset(f.scope, path, range);
  std::string inside = "/" + f.folder;
  inside += '/';
  inside += path;
  (void)platform::shell::serve_asset(f.scope, inside, range);
  return 0;
}
