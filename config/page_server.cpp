/*
 * Turns a request path into a finished page reply from the compiled-in assets. serve_page drives
 * the steps: it resolves the path to an asset key, decompresses the asset and, for HTML with a
 * non-empty policy, puts fresh nonces into the body and adds the matching sources to the policy.
 * Body and policy are made together for each request and belong together, since a nonce works only
 * if both carry it. A failure at any step gives no reply rather than a partial one.
 */
#include "config/page_server.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include <brotli/decode.h>

#include "platform/shell/asset_protocol.h"

namespace config {
namespace {

std::string_view trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  // Text of blanks alone ends here; otherwise substr would be called with npos and throw.
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string_view directive_name(std::string_view directive) {
  return directive.substr(0, directive.find_first_of(" \t"));
}

// Replaces every occurrence of `placeholder` in `body` by a fresh nonce and
// records its source expression; false when no nonce can be had.
bool put_nonces(std::string& body, std::string_view placeholder, std::vector<std::string>& sources) {
  for (auto at = body.find(placeholder); at != std::string::npos; at = body.find(placeholder, at)) {
    auto nonce = fresh_nonce();
    // The body may already be partly rewritten at this point, so the caller has to discard it, as
    // serve_page does.
    if (!nonce) return false;
    auto text = std::to_string(*nonce);
    body.replace(at, placeholder.size(), text);
    at += text.size();
    sources.push_back("'nonce-" + text + "'");
  }
  return true;
}

void add_hashes(std::span<const PageHash> hashes, std::vector<std::string>& scripts, std::vector<std::string>& styles) {
  for (const auto& hash : hashes) (hash.kind == HashKind::script ? scripts : styles).emplace_back(hash.source);
}

}  // namespace

// Tries the exact name first, then the name as a page, then as a folder, and last the launcher
// document: "/settings" misses as it stands and is found as "/settings.html". "/" becomes
// "/index.html". The query is cut before decoding, so an encoded "%3F" remains part of the name.
std::optional<std::string_view> resolve_page_key(const PageAssets& pages, std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  auto decoded = platform::shell::percent_decode(path);
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  std::string key = "/" + decoded;
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string(kLauncherDocument)}) {
    // Returns the table's own key; a view of `candidate` would dangle once the loop ends.
    if (const auto* entry = pages.assets.find_entry(candidate)) return entry->key;
  }
  return std::nullopt;
}

std::optional<std::string> decompress_asset(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t written = out.size();
  auto result = BrotliDecoderDecompress(asset.brotli.size(), reinterpret_cast<const std::uint8_t*>(asset.brotli.data()),
                                        &written, reinterpret_cast<std::uint8_t*>(out.data()));
  // `written` goes in as the buffer's capacity and comes back as the bytes produced. A stream
  // longer than the recorded size fails in the decoder, and a shorter one is caught by the
  // comparison.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || written != asset.size) return std::nullopt;
  return out;
}

std::string compose_page_policy(std::string_view policy, std::span<const std::string> script_sources,
                                std::span<const std::string> style_sources) {
  std::vector<std::string> directives;
  std::string default_sources;
  for (std::size_t start = 0; start <= policy.size();) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto directive = trim(policy.substr(start, end - start));
    if (!directive.empty()) {
      directives.emplace_back(directive);
      // 11 is the length of "default-src"; a directive without sources leaves an empty text.
      if (directive_name(directive) == "default-src") default_sources = trim(directive.substr(11));
    }
    start = end + 1;
  }
  auto extend = [&](std::string_view name, std::span<const std::string> sources) {
    if (sources.empty()) return;
    std::string* target = nullptr;
    for (auto& directive : directives) {
      if (directive_name(directive) == name) target = &directive;
    }
    if (!target) {
      // Without the directive, its loads fall back to default-src; without
      // that as well they are not restricted, and nothing needs adding.
      if (default_sources.empty()) return;
      // A directive of its own replaces default-src for its loads instead of adding to it, so the
      // default sources are copied first. With "default-src 'self'" and one nonce the result is
      // "script-src 'self' 'nonce-5'"; without the copy, the page's own script files would be
      // blocked.
      directives.push_back(std::string(name) + " " + default_sources);
      // Taken after push_back, which may move the strings and leave older pointers invalid.
      target = &directives.back();
    }
    for (const auto& source : sources) *target += " " + source;
  };
  extend("script-src", script_sources);
  extend("style-src", style_sources);

  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += ' ';
    out += directive;
    out += ';';
  }
  return out;
}

std::optional<std::uint64_t> fresh_nonce() {
  std::uint64_t value = 0;
  auto* bytes = reinterpret_cast<char*>(&value);
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues until all eight are filled. Other errors give no nonce, never a partly filled one.
  while (filled < sizeof value) {
    auto n = ::getrandom(bytes + filled, sizeof value - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(n);
  }
  return value;
}

std::optional<platform::shell::PageReply> serve_page(const PageAssets& pages, std::string_view policy,
                                                     std::string_view path) {
  auto key = resolve_page_key(pages, path);
  if (!key) return std::nullopt;
  // The key came from this same map, so find cannot return null here.
  auto body = decompress_asset(*pages.assets.find(*key));
  if (!body) return std::nullopt;
  platform::shell::PageReply reply{std::move(*body), platform::shell::content_type_for(*key), ""};
  if (key->ends_with(".html") && !policy.empty()) {
    std::vector<std::string> scripts, styles;
    if (!put_nonces(reply.body, kScriptNoncePlaceholder, scripts)) return std::nullopt;
    if (!put_nonces(reply.body, kStyleNoncePlaceholder, styles)) return std::nullopt;
    add_hashes(pages.script_hashes, scripts, styles);
    if (const auto* own = pages.page_hashes.find(*key)) add_hashes(*own, scripts, styles);
    reply.content_security_policy = compose_page_policy(policy, scripts, styles);
  }
  return reply;
}

// The resolver owns its policy text, but its copy of `pages` holds only views, so the data behind
// them has to outlive it.
platform::shell::PageResolver page_resolver(PageAssets pages, std::string policy) {
  return [pages, policy = std::move(policy)](std::string_view path) { return serve_page(pages, policy, path); };
}

}  // namespace config
