/*
 * Performs one blocking GET over a non-blocking socket. Connecting, sending and receiving each try
 * first and call wait_for only when the kernel is not ready, all against one deadline taken at the
 * start. The answer is gathered in memory until the server closes the connection, and only then
 * split into head and body and checked. Failures of the system, the time limit and the answer's
 * form all come back as error texts.
 */
#include "platform/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`; false when the time ran out.
sorvane::Result<bool> wait_for(int fd, short events, Clock::time_point deadline) {
  // The time left is worked out afresh on each pass, so a signal (EINTR) does not extend the wait.
  // Less than a whole millisecond rounds down to 0 and counts as run out.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    // An error or hang-up on the socket also lands here; the caller's next socket call reports it.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return sorvane::err(os_error_text(errno));
  }
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

sorvane::Result<std::string> loopback_http_get(std::uint16_t port, std::string_view path,
                                               std::chrono::milliseconds timeout, std::size_t max_bytes) {
  if (port == 0) return sorvane::err("no port");
  // A blank would end the path early on the request line, and a line break would turn the rest
  // into headers. The unsigned cast lets bytes above 127 pass where char is signed.
  if (path.empty() || path.front() != '/' ||
      std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 127; })) {
    return sorvane::err("bad request path");
  }
  const auto deadline = Clock::now() + timeout;
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return sorvane::err(os_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return sorvane::err(os_error_text(errno));
    auto writable = wait_for(fd.get(), POLLOUT, deadline);
    if (!writable) return sorvane::err(writable.error());
    if (!*writable) return sorvane::err("timed out");
    // Writable means only that the attempt has ended. SO_ERROR tells how: a refused connection
    // gets here too.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return sorvane::err(os_error_text(errno));
    if (error != 0) return sorvane::err(os_error_text(error));
  }
  const std::string request = "GET " + std::string(path) + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
  for (std::size_t sent = 0; sent < request.size();) {
    // send may take only part of the request, hence the offset. MSG_NOSIGNAL turns a closed peer
    // into an EPIPE error, where SIGPIPE would by default end the process.
    const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      auto writable = wait_for(fd.get(), POLLOUT, deadline);
      if (!writable) return sorvane::err(writable.error());
      if (!*writable) return sorvane::err("timed out");
    } else if (n < 0 && errno != EINTR) {
      return sorvane::err(os_error_text(errno));
    }
  }
  // The head is at most 16 KiB.
  const std::size_t limit = max_bytes + 16384;
  std::string answer;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    // The server has closed its side, which after "Connection: close" marks the end of the answer.
    if (n == 0) break;
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
      if (answer.size() > limit) return sorvane::err("answer larger than " + std::to_string(max_bytes) + " bytes");
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return sorvane::err(os_error_text(errno));
    auto readable = wait_for(fd.get(), POLLIN, deadline);
    if (!readable) return sorvane::err(readable.error());
    if (!*readable) return sorvane::err("timed out");
  }
  const auto head_end = answer.find("\r\n\r\n");
  if (head_end == std::string::npos) return sorvane::err("no HTTP answer");
  // Lower-cased because header names ignore case; the body is cut from `answer`, which keeps its
  // own.
  const std::string head = lower(std::string_view(answer).substr(0, head_end));
  if (!head.starts_with("http/1.")) return sorvane::err("no HTTP answer");
  const auto line_end = head.find("\r\n");
  const std::string status = head.substr(0, line_end);
  if (status.size() < 12 || status.substr(8, 4) != " 200") return sorvane::err("answered " + status.substr(9));
  if (head.find("\r\ntransfer-encoding:") != std::string::npos) return sorvane::err("chunked answer");
  std::string body = answer.substr(head_end + 4);
  if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
    // The searched text is 17 characters long. When this is the last header, the second find gives
    // npos and substr stops at the end of the head.
    const auto value = head.substr(at + 17, head.find("\r\n", at + 2) - (at + 17));
    // An all-blank value gives npos, cut here to the value's size; from_chars then reads nothing
    // and the value is refused.
    const auto digits = std::min(value.find_first_not_of(' '), value.size());
    std::size_t length = 0;
    const auto [end, ec] = std::from_chars(value.data() + digits, value.data() + value.size(), length);
    if (ec != std::errc() || end == value.data() + digits) return sorvane::err("bad Content-Length");
    if (body.size() < length) return sorvane::err("answer cut short");
    body.resize(length);
  }
  // The loop's limit leaves room for the head, so the body is measured here: with max_bytes 1000,
  // a 200-byte head and a 1500-byte body pass the loop (1700 of 17384) and are refused now.
  if (body.size() > max_bytes) return sorvane::err("answer larger than " + std::to_string(max_bytes) + " bytes");
  return body;
}

}  // namespace platform
