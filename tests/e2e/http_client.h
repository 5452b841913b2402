#pragma once
// A minimal HTTP/1.1 client for servers on this machine (the WebDriver
// server): one request per connection, plain or chunked bodies.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace vantrel::e2e {

struct HttpResponse {
  int status = 0;
  std::string body;
};

sorvane::Result<HttpResponse> http_request(std::uint16_t port, std::string_view method, std::string_view path,
                                           std::string_view body, std::chrono::seconds timeout);

}  // namespace vantrel::e2e
