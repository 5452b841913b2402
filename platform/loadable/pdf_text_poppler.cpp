#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/loadable/document_readers_module.h"

namespace platform::loadable {
namespace {

// poppler reports damaged files on standard error; they are expected here
// and answered by the caller.
void quiet(const std::string&, void*) {}

// Whether the file names an encryption dictionary. poppler refuses to open
// a document whose password it lacks, without saying why; the trailer's
// "/Encrypt" entry tells a locked document from a damaged one.
bool names_encryption(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find("/Encrypt") != std::string::npos;
}

// A page's text without the form feed that ends it.
std::string page_text(poppler::page& page) {
  const auto bytes = page.text().to_utf8();
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && text.back() == '\f') text.pop_back();
  return text;
}

}  // namespace

std::optional<PdfText> read_pdf_text(const std::string& path) {
  static std::once_flag silenced;
  std::call_once(silenced, [] { poppler::set_debug_error_function(quiet, nullptr); });

  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
  if (!document) {
    if (names_encryption(path)) return PdfText{true, true, std::nullopt};
    return std::nullopt;
  }
  PdfText out;
  // A document that wants a password is encrypted, whatever poppler says of
  // it once it has refused the (empty) password; nothing more of it may be
  // asked.
  out.locked = document->is_locked();
  out.encrypted = out.locked || document->is_encrypted();
  if (out.locked) return out;
  std::string text;
  bool any = false;
  const int pages = document->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(document->create_page(i));
    if (!page) continue;
    const auto bytes = page_text(*page);
    if (i > 0) text += '\n';
    if (!bytes.empty()) any = true;
    text += bytes;
  }
  if (any) out.text = std::move(text);
  return out;
}

}  // namespace platform::loadable
