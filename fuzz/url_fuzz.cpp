// Copied text and page addresses read as URLs: any bytes parse to a URL or
// to nothing, never a crash; a URL written back parses again to the same
// text; an origin is "<scheme>://<host>..." of the URL it came from; the
// link test takes any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clipboard/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto url = clipboard::parse_url(text)) {
    const std::string written = url->serialize();
    auto again = clipboard::parse_url(written);
    if (!again || again->serialize() != written) std::abort();
    if (url->scheme().empty() || !written.starts_with(url->scheme() + ":")) std::abort();
  }
  if (auto domain = clipboard::domain_from_url(text)) {
    auto url = clipboard::parse_url(text);
    if (!url || !url->host() || !domain->starts_with(url->scheme() + "://" + *url->host())) std::abort();
  }
  (void)clipboard::is_link_text(text);
  return 0;
}
