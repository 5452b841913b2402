#pragma once
// Serving the application's own pages from a PageAssets record: a request
// path is resolved to a key (falling back to the launcher document), the
// stream decompressed, and a page document given its Content-Security-Policy
// header: the configured policy with the recorded script hashes in
// script-src and one fresh nonce for each placeholder of the document, put
// both in the document and in script-src or style-src.
//
// The record is read only; any thread may serve at the same time.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/page_assets.h"
#include "platform/shell/page_protocol.h"

namespace config {

inline constexpr std::string_view kLauncherDocument = "/index.html";

// The key a request path names (the URL's path; a query, if any, is
// ignored), or nothing when not even the launcher document is in the map.
std::optional<std::string_view> resolve_page_key(const PageAssets& pages, std::string_view path);

// The file's bytes; nothing when the stream is damaged.
std::optional<std::string> decompress_asset(const Asset& asset);

// `policy` with `script_sources` added to script-src and `style_sources` to
// style-src. A directive the policy lacks is made from default-src's
// sources, so it admits what it admitted before plus the additions.
std::string compose_page_policy(std::string_view policy, std::span<const std::string> script_sources,
                                std::span<const std::string> style_sources);

// 8 bytes of the system's entropy source read as an unsigned 64-bit
// number; nothing when the source fails.
std::optional<std::uint64_t> fresh_nonce();

// The reply to one request; nothing (404) when the map has neither the
// key nor the launcher document, a stream is damaged or no nonce can be had.
std::optional<platform::shell::PageReply> serve_page(const PageAssets& pages, std::string_view policy,
                                                     std::string_view path);

// A resolver for the shell's page scheme over `pages`, which holds only
// views of constant data (copying it copies no page).
platform::shell::PageResolver page_resolver(PageAssets pages, std::string policy);

}  // namespace config
