#pragma once
// One HTTP(S) GET through libcurl, for the updater: redirects followed (at
// most 5, to https only), a time limit, a size limit, and every chunk
// of the body reported as it arrives. The transfer itself is in a library of
// its own (loadable_library.h), opened at the first GET: libcurl and the
// dozen libraries under it (TLS, SSH, LDAP, SASL) are not loaded at start.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sorvane-common/result.h"

namespace platform::shell::plugins {

struct HttpReply {
  long status = 0;
  std::string body;
};

struct HttpGetOptions {
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  std::uint64_t max_size = std::uint64_t{1} << 30;
  std::string user_agent = "Vantrel";
  // Each chunk's length and the announced content length, if any.
  std::function<void(std::size_t, std::optional<std::uint64_t>)> on_chunk = {};
};

// Without the library, an error that names the loader's reason.
sorvane::Result<HttpReply> http_get(const std::string& url, const HttpGetOptions& options);

inline constexpr const char* kHttpClientLibrary = "libvantrel-http.so";
inline constexpr const char* kHttpClientEntry = "vantrel_http_client";

// The library's table.
struct HttpClient {
  sorvane::Result<HttpReply> (*get)(const std::string& url, const HttpGetOptions& options);
};

// http for loopback hosts, https for any: the addresses the updater uses.
bool allowed_update_url(std::string_view url);

}  // namespace platform::shell::plugins
