#include "runtime/curl_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "runtime/fake_program_test_support.h"
#include "application_settings/test_environment.h"

namespace runtime {
namespace {

using nlohmann::json;

// A fake "curl" (see FakeProgram) first on PATH.
class FakeCurl {
 public:
  FakeCurl() : path_("PATH", (program_.dir().string() + ":" + current_path()).c_str()) {}

  void prints(const std::string& output) {
    program_.install(output);
    program_.forget_run();
  }
  std::optional<std::string> args() const { return program_.args(); }

 private:
  static std::string current_path() {
    const char* path = std::getenv("PATH");
    return path ? path : "";
  }
  testing::FakeProgram program_{"curl"};
  application_settings::ScopedEnv path_;
};

CurlReply reply(std::string status, std::optional<json> data, bool success) {
  return {std::move(status), std::move(data), success};
}

TEST(CurlRequest, ReadsBodyAndStatusFromTheOutput) {
  FakeCurl curl;
  struct Case {
    std::string output;
    CurlReply expected;
  };
  const Case cases[] = {
      {R"({"result":1.5})" "HTTPSTATUS:200", reply("200", json{{"result", 1.5}}, true)},
      {"{\"a\":[1,2]}\nHTTPSTATUS:200", reply("200", json{{"a", {1, 2}}}, true)},  // line feed before the marker
      {"<html>Not Found</html>HTTPSTATUS:404", reply("404", json("<html>Not Found</html>"), false)},
      {"okHTTPSTATUS:+200", reply("+200", json("ok"), true)},
      {"okHTTPSTATUS:0200", reply("0200", json("ok"), true)},
      {"okHTTPSTATUS:201", reply("201", json("ok"), false)},
      {"okHTTPSTATUS:++200", reply("++200", json("ok"), false)},
      {"okHTTPSTATUS:65736", reply("65736", json("ok"), false)},  // 200 beyond 16 bits
      {"okHTTPSTATUS: 200 \n", reply("200", json("ok"), true)},
      {"okHTTPSTATUS:", reply("0", json("ok"), false)},
      {"okHTTPSTATUS:  \n", reply("0", json("ok"), false)},
      {"okHTTPSTATUS:2\xff", reply("0", json("ok"), false)},  // status not UTF-8
      {"HTTPSTATUS:000", reply("000", std::nullopt, false)},  // no response: empty body
      {R"({"a":1})", reply("0", json{{"a", 1}}, false)},     // no marker
      {"", reply("0", std::nullopt, false)},
      {"\xff\xfe\x01HTTPSTATUS:200", reply("200", std::nullopt, true)},  // body not UTF-8
      // The body holds the marker text: curl writes its marker last.
      {R"({"note":"HTTPSTATUS:500"})" "HTTPSTATUS:200", reply("200", json{{"note", "HTTPSTATUS:500"}}, true)},
      {"see HTTPSTATUS:500 hereHTTPSTATUS:200", reply("200", json("see HTTPSTATUS:500 here"), true)},
      {"{} trailingHTTPSTATUS:200", reply("200", json("{} trailing"), true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    curl.prints(c.output);
    EXPECT_EQ(curl_request({.url = "https://example.test/x"}), c.expected);
  }
}

TEST(CurlRequest, ArgumentVector) {
  FakeCurl curl;
  curl.prints("{}HTTPSTATUS:200");
  const std::string tail =
      "-o\n-\n-w\nHTTPSTATUS:%{http_code}\n--proto\n=http,https\n--proto-redir\n=http,https\n";
  struct Case {
    CurlRequest request;
    std::string args;
  };
  const Case cases[] = {
      {{.url = "https://api.test/q?a=1&b=2"}, "-sS\n-L\n--max-time\n10\n" + tail + "https://api.test/q?a=1&b=2\n"},
      {{.url = " http://x.test \n", .user_agent = "VantrelFetch/1.0"},
       "-sS\n-L\n--max-time\n10\n-A\nVantrelFetch/1.0\n" + tail + " http://x.test \n\n"},  // unchanged, not trimmed
      {{.url = "http://x.test", .user_agent = ""}, "-sS\n-L\n--max-time\n10\n" + tail + "http://x.test\n"},
      {{.url = "HTTPS://x.test", .method = "POST", .body = json{{"q", "a b"}, {"n", 1}}},
       "-sS\n-L\n--max-time\n10\n-X\nPOST\n-H\nContent-Type: application/json\n--data\n{\"n\":1,\"q\":\"a b\"}\n" + tail +
           "HTTPS://x.test\n"},
      {{.url = "http://x.test", .method = "DELETE"}, "-sS\n-L\n--max-time\n10\n-X\nDELETE\n" + tail + "http://x.test\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.url);
    EXPECT_TRUE(curl_request(c.request).success);
    EXPECT_EQ(curl.args(), c.args);
  }
}

TEST(CurlRequest, OnlyHttpAddressesRun) {
  FakeCurl curl;
  for (const std::string url : {"", "  \t\n", "file:///etc/passwd", "ftp://x.test/f", "-o/tmp/x", "--config=/tmp/c",
                                "x.test", "httpx://x.test", "http:/x.test", "gopher://x.test"}) {
    SCOPED_TRACE(url);
    curl.prints("{}HTTPSTATUS:200");
    EXPECT_EQ(curl_request({.url = url}), CurlReply{});
    EXPECT_EQ(curl.args(), std::nullopt);  // curl did not run
  }
}

// A small HTTP server on 127.0.0.1 for the real curl:
//   /json      200, application/json
//   /missing   404, an HTML page
//   /moved     302 to /json
class LocalServer {
 public:
  LocalServer() {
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
  ~LocalServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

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
      const std::string path = request.substr(4, request.find(' ', 4) - 4);
      std::string head, body;
      if (path == "/json") {
        head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        body = R"({"result":42,"icon":"https://x.test/i.png"})";
      } else if (path == "/moved") {
        head = "HTTP/1.1 302 Found\r\nLocation: /json\r\n";
      } else {
        head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n";
        body = "<html><body>Not here</body></html>";
      }
      const std::string response =
          head + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      (void)!::write(fd, response.data(), response.size());
      ::close(fd);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int closed_port() {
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

TEST(CurlRequest, RealCurlAgainstALocalServer) {
  LocalServer server;
  const json result = {{"result", 42}, {"icon", "https://x.test/i.png"}};
  struct Case {
    std::string url;
    CurlReply expected;
  };
  const Case cases[] = {
      {server.url("/json"), reply("200", result, true)},
      {server.url("/missing"), reply("404", json("<html><body>Not here</body></html>"), false)},
      {server.url("/moved"), reply("200", result, true)},  // the redirect is followed
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/", reply("000", std::nullopt, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(curl_request({.url = c.url, .user_agent = "VantrelFetch/1.0"}), c.expected);
  }
}

}  // namespace
}  // namespace runtime
