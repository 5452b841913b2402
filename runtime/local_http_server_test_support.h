#pragma once
// For tests: a small HTTP/1.1 server on 127.0.0.1 for the real curl. Each
// request gets the reply routed to its path (query included), or a 404 HTML
// page; a HEAD request gets the head alone. One connection at a time, closed
// after each reply.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace runtime::testing {

class LocalHttpServer {
 public:
  struct Reply {
    // The status line and header lines, each ending in "\r\n"; the server
    // adds Content-Length and Connection.
    std::string head;
    std::string body;
  };
  static Reply ok(std::string content_type, std::string body) {
    return {"HTTP/1.1 200 OK\r\nContent-Type: " + content_type + "\r\n", std::move(body)};
  }
  static Reply redirect(const std::string& location) {
    return {"HTTP/1.1 302 Found\r\nLocation: " + location + "\r\n", ""};
  }

  LocalHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LocalHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void route(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(reply);
  }
  // The requests so far, "GET /path" or "HEAD /path".
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      const std::size_t space = request.find(' ');
      const std::string method = request.substr(0, space);
      const std::string path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
      Reply reply{"HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n", "<html><body>Not here</body></html>"};
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(method + " " + path);
        if (auto found = routes_.find(path); found != routes_.end()) reply = found->second;
      }
      std::string response =
          reply.head + "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
      if (method != "HEAD") response += reply.body;
      (void)!::write(fd, response.data(), response.size());
      ::close(fd);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> routes_;
  std::vector<std::string> requests_;
};

// A port on 127.0.0.1 that refuses connections.
inline int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // bound, never listened on: connections are refused
  return ntohs(addr.sin_port);
}

}  // namespace runtime::testing
