/*
 * Packs a folder of built pages into memory: each file's key, bytes and brotli stream, plus the
 * script hashes a content security policy needs. HTML is parsed only to find positions; nonce
 * placeholders are then spliced into the original text, so the rest of the document stays byte for
 * byte the same. Marking comes first and also updates the file on disk, because the hashes and
 * streams made later must describe the final bytes. Compression runs last, on several threads that
 * share one counter.
 */
#include "pages/packer/page_packer.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include <brotli/encode.h>
#include <gumbo.h>
#include <sodium.h>

#include "config/page_assets.h"

namespace pages {
namespace fs = std::filesystem;
namespace {

// One replacement in the document, with offsets into the text before any edit. An erase of 0 is a
// pure insertion.
struct Edit {
  std::size_t at;
  std::size_t erase;
  std::string insert;
};

// Gives the element's start tag the nonce attribute `placeholder`: replaces
// one it has, else adds one after the tag name.
void set_nonce(const GumboElement& element, std::string_view tag_name, const char* base, std::string_view placeholder,
               std::vector<Edit>& edits) {
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    if (std::string_view(attribute->name) != "nonce") continue;
    // The whole attribute, name to the end of its value (a valueless one
    // reports its name as its value).
    const char* begin = attribute->original_name.data;
    const char* end = std::max(begin + attribute->original_name.length,
                               attribute->original_value.data + attribute->original_value.length);
    // For nonce="a" the erased span is 9 characters, quotes included.
    edits.push_back({static_cast<std::size_t>(begin - base), static_cast<std::size_t>(end - begin),
                     "nonce=\"" + std::string(placeholder) + "\""});
    return;
  }
  // The original tag starts at its "<". For <style> at offset 100 this gives 100 + 1 + 5 = 106,
  // just before the ">".
  std::size_t at = static_cast<std::size_t>(element.original_tag.data - base) + 1 + tag_name.size();
  edits.push_back({at, 0, " nonce=\"" + std::string(placeholder) + "\""});
}

// Walks the tree depth first and collects edits and hashes without changing the text. `base` must
// be the very buffer that was parsed, since offsets come from subtracting it from the parser's
// pointers.
void visit(const GumboNode* node, const char* base, std::vector<Edit>& edits, std::vector<std::string>& hashes) {
  if (node->type == GUMBO_NODE_DOCUMENT) {
    const auto& children = node->v.document.children;
    for (unsigned i = 0; i < children.length; ++i) {
      visit(static_cast<const GumboNode*>(children.data[i]), base, edits, hashes);
    }
    return;
  }
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
  const auto& element = node->v.element;
  // The parser adds elements the source leaves out, such as a missing head. They have no original
  // tag, hence no offset to edit at.
  bool in_source = element.original_tag.length > 0;
  if (in_source && element.tag_namespace == GUMBO_NAMESPACE_HTML &&
      (element.tag == GUMBO_TAG_SCRIPT || element.tag == GUMBO_TAG_STYLE)) {
    std::string content;
    for (unsigned i = 0; i < element.children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
      if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
        content += child->v.text.text;
      }
    }
    // A style element gets the placeholder even when empty, so that content added later by the
    // page is covered. A script gets it only with inline content; one that merely has a src is
    // left alone and adds no hash.
    if (element.tag == GUMBO_TAG_STYLE) {
      set_nonce(element, "style", base, config::kStyleNoncePlaceholder, edits);
    } else if (!content.empty()) {
      set_nonce(element, "script", base, config::kScriptNoncePlaceholder, edits);
      hashes.push_back(sha256_source(content));
    }
  }
  for (unsigned i = 0; i < element.children.length; ++i) {
    visit(static_cast<const GumboNode*>(element.children.data[i]), base, edits, hashes);
  }
}

// Temporary file in the same folder, then rename over the old one.
sorvane::Result<void> write_file(const fs::path& path, std::string_view bytes) {
  auto temp = path;
  temp += ".packing";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Brings a failed write to light before the rename, so a partial file does not replace the old
    // one.
    out.flush();
    if (!out) return sorvane::err("cannot write " + temp.string());
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) return sorvane::err("cannot replace " + path.string() + ": " + ec.message());
  return sorvane::ok();
}

}  // namespace

sorvane::Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return sorvane::err("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string sha256_source(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The length includes the terminating zero, which the conversion to std::string relies on.
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

sorvane::Result<std::string> brotli_compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  // The size bound is 0 when it would overflow; the buffer then falls back to the input size plus
  // 1024 bytes.
  if (out.empty()) out.resize(bytes.size() + 1024);
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, kBrotliWindowBits, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return sorvane::err("brotli compression failed");
  }
  out.resize(size);
  return out;
}

MarkedDocument mark_inline_elements(std::string_view html) {
  MarkedDocument marked;
  std::vector<Edit> edits;
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  visit(output->document, html.data(), edits, marked.inline_script_hashes);
  // The tree can go now: edits hold offsets and strings of their own, no pointers into it.
  gumbo_destroy_output(&kGumboDefaultOptions, output);

  marked.text = std::string(html);
  // Applied from the back, so an edit does not shift those still to come: with edits at 40 and
  // 100, changing 100 first leaves 40 valid.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
  for (const auto& edit : edits) marked.text.replace(edit.at, edit.erase, edit.insert);
  return marked;
}

sorvane::Result<PackedPages> pack_folder(const fs::path& folder) {
  if (sodium_init() < 0) return sorvane::err("libsodium failed to start");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return sorvane::err("no folder " + folder.string());

  PackedPages packed;
  std::vector<fs::path> paths;
  // All paths are gathered before anything is written, so the temporary files made by write_file
  // cannot turn up in the listing.
  for (fs::recursive_directory_iterator it(folder, ec), end; it != end && !ec; it.increment(ec)) {
    if (it->is_regular_file()) paths.push_back(it->path());
  }
  if (ec) return sorvane::err("cannot list " + folder.string() + ": " + ec.message());
  for (const auto& path : paths) {
    SORVANE_ASSIGN_OR_RETURN(auto bytes, read_file(path));
    PackedFile file{"/" + path.lexically_relative(folder).generic_string(), std::move(bytes), ""};
    if (file.key.ends_with(".html")) {
      auto marked = mark_inline_elements(file.bytes);
      // A document marked by an earlier run comes out unchanged, as its nonce is replaced by the
      // same text, and its file is not rewritten.
      if (marked.text != file.bytes) {
        SORVANE_TRY(write_file(path, marked.text));
        file.bytes = std::move(marked.text);
      }
      packed.page_hashes[file.key] = std::move(marked.inline_script_hashes);
    }
    packed.files.push_back(std::move(file));
  }
  // Directory order is unspecified; sorting by key makes the result the same for the same folder.
  std::sort(packed.files.begin(), packed.files.end(),
            [](const PackedFile& a, const PackedFile& b) { return a.key < b.key; });
  for (const auto& file : packed.files) {
    if (file.key.ends_with(".js")) packed.script_hashes.push_back(sha256_source(file.bytes));
  }

  // Quality 11 is slow on the large scripts: compress on every core.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&] {
    // The atomic increment hands each index to one worker, so each writes only to its own file's
    // stream and needs no lock.
    for (auto i = next++; i < packed.files.size(); i = next++) {
      auto stream = brotli_compress(packed.files[i].bytes);
      if (!stream) {
        // Only this worker stops; the others carry on, and the flag is read after all have joined.
        failed = true;
        return;
      }
      packed.files[i].brotli = std::move(*stream);
    }
  };
  std::vector<std::thread> workers;
  // The core count may be reported as 0, so at least one worker is started, and at most 16.
  auto count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
  for (std::size_t i = 0; i < count; ++i) workers.emplace_back(worker);
  for (auto& t : workers) t.join();
  if (failed) return sorvane::err("brotli compression failed");
  return packed;
}

}  // namespace pages
