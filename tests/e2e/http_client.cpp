/*
 * Sends one request to a port on the loopback address, then collects bytes until the server closes
 * the connection, and only then splits head from body. The answer's length is never checked, so
 * the end of the stream alone marks it complete. Socket failures and an answer without an HTTP/1
 * head come back as errors, while an HTTP error status is an ordinary result.
 */
#include "tests/e2e/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel::e2e {
namespace {

// Stops at the zero-size chunk, or at a missing or oversized one, and returns what it has so far:
// "4\r\nabcd\r\n0\r\n\r\n" gives "abcd".
std::string decode_chunked(std::string_view body) {
  std::string out;
  while (!body.empty()) {
    auto line_end = body.find("\r\n");
    if (line_end == std::string_view::npos) break;
    auto size = std::strtoul(std::string(body.substr(0, line_end)).c_str(), nullptr, 16);
    body.remove_prefix(line_end + 2);
    if (size == 0 || size > body.size()) break;
    out.append(body.substr(0, size));
    // The extra 2 skips the line end after the data; the minimum keeps the cut inside a body that
    // ends without it.
    body.remove_prefix(std::min(body.size(), static_cast<std::size_t>(size) + 2));
  }
  return out;
}

}  // namespace

sorvane::Result<HttpResponse> http_request(std::uint16_t port, std::string_view method, std::string_view path,
                                           std::string_view body, std::chrono::seconds timeout) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return sorvane::err(std::string("socket: ") + std::strerror(errno));
  // Limits each single send or receive, not the whole exchange; zero would mean waiting without
  // limit.
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Taken before close, which may change errno.
    auto error = std::string("connect: ") + std::strerror(errno);
    ::close(fd);
    return sorvane::err(error);
  }
  std::string request = std::string(method) + " " + std::string(path) +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  // GET and DELETE announce no length, so callers pass them an empty body.
  if (method != "GET" && method != "DELETE") {
    request +=
        "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n";
  request += body;
  for (std::size_t sent = 0; sent < request.size();) {
    auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return sorvane::err("send failed");
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buffer[16384];
  while (true) {
    auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return sorvane::err("no answer in time");
    }
    if (n == 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);

  auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos || !raw.starts_with("HTTP/1.")) return sorvane::err("malformed answer");
  HttpResponse response;
  // In "HTTP/1.1 200 OK" the space is at 8, so parsing starts at 9 and gives 200.
  response.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
  std::string head = raw.substr(0, head_end);
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  response.body = raw.substr(head_end + 4);
  if (head.find("transfer-encoding: chunked") != std::string::npos) response.body = decode_chunked(response.body);
  return response;
}

}  // namespace vantrel::e2e
