#pragma once
// One HTTP GET to a service of this machine: always 127.0.0.1, whatever a
// file or a reply names, so a port number read from disk can never send the
// request (or trust an answer) elsewhere.
//
// The request is HTTP/1.0 with "Connection: close"; the answer is read to
// its end, within `timeout` for the whole exchange and at most `max_bytes`.
// Only a 200 answer's body is handed back ("Content-Length" honoured when
// given); a chunked answer is refused.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace platform {

// `path` begins with "/" and holds no blank or control character.
sorvane::Result<std::string> loopback_http_get(std::uint16_t port, std::string_view path,
                                               std::chrono::milliseconds timeout, std::size_t max_bytes);

}  // namespace platform
