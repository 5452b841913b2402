/*
 * Lets a test play the update server: SigningKey makes a key pair and signs data as minisign does,
 * while TinyServer answers HTTP requests from a background thread. The server gets its port only
 * when constructed, so a manifest that holds a package address on the same server has to be added
 * afterwards with set, once url can be asked. The route table is shared between the test's thread
 * and the server's, and a mutex guards it.
 */
#pragma once
// Helpers for tests of updates: a minisign key pair of the test's own and a
// small HTTP server on 127.0.0.1 that serves fixed bodies by path.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/shell/plugins/minisign.h"

namespace platform::shell::plugins::testing {

// A minisign key pair of the test's own.
struct SigningKey {
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  // The same eight bytes for every new key, so a signature from another SigningKey differs in the
  // signature and not in the id. The comment line in config_pubkey prints them in reverse order.
  std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08";

  SigningKey() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key, secret_key);
  }
  // The Base64 form of the key file, as the configuration holds it.
  std::string config_pubkey() const {
    // Algorithm mark, id and key make 2 + 8 + 32 = 42 bytes. They are encoded as the key file's
    // second line, then the whole file is encoded again.
    std::string raw = "Ed" + key_id + std::string(reinterpret_cast<const char*>(public_key), 32);
    return encode_base64("untrusted comment: minisign public key 0807060504030201\n" + encode_base64(raw) + "\n");
  }
  // With prehash the 64-byte BLAKE2b digest is signed and marked "ED", otherwise the data itself,
  // marked "Ed". The result is minisign's plain text; Updater::verify expects Base64 around it, so
  // a manifest needs encode_base64 once more.
  std::string sign(std::string_view data, bool prehash = true, std::string comment = "timestamp:1\tfile:pkg") const {
    std::string message(data);
    if (prehash) {
      unsigned char digest[64];
      crypto_generichash(digest, 64, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      message.assign(reinterpret_cast<const char*>(digest), 64);
    }
    unsigned char sig[64], global[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key);
    std::string sig_text(reinterpret_cast<const char*>(sig), 64);
    // The second signature covers the first one followed by the comment, so changing the trusted
    // comment alone breaks it.
    std::string signed_comment = sig_text + comment;
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                         signed_comment.size(), secret_key);
    return "untrusted comment: signature from minisign secret key\n" +
           encode_base64((prehash ? "ED" : "Ed") + key_id + sig_text) + "\ntrusted comment: " + comment + "\n" +
           encode_base64(std::string(reinterpret_cast<const char*>(global), 64)) + "\n";
  }
};

// A one-thread HTTP server on 127.0.0.1; a path it does not know answers 404.
class TinyServer {
 public:
  struct Route {
    int status = 200;
    std::string body;
    bool announce_length = true;
  };
  explicit TinyServer(std::map<std::string, Route> routes) : routes_(std::move(routes)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~TinyServer() {
    // The idle thread sees this after at most one 50 ms poll. It is joined before fd_ is closed,
    // so it does not poll a closed descriptor.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void set(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      std::string request;
      char buffer[2048];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      auto start = request.find(' ') + 1;
      // "GET /a HTTP/1.1" gives start 4 and path "/a". A query string stays in the path and must
      // be part of the route's key.
      auto path = request.substr(start, request.find(' ', start) - start);
      Route route{404, "missing", true};
      {
        std::lock_guard lock(mutex_);
        if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
      }
      std::string head = "HTTP/1.1 " + std::to_string(route.status) + " X\r\nConnection: close\r\n";
      // Without the length, the client learns where the body ends only from the connection
      // closing.
      if (route.announce_length) head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
      std::string reply = head + "\r\n" + route.body;
      ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  std::map<std::string, Route> routes_;
  std::mutex mutex_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace platform::shell::plugins::testing
