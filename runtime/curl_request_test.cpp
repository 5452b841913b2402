/*
 * Checks curl_request against a fake curl and a real one. The first three tests put the fake first
 * on PATH, where it prints prepared bytes and records its arguments, so they can compare the
 * reply, compare the exact argument vector, or see that no process ran. The last test runs the
 * curl found on PATH against a local server and covers a plain reply, an error page, a redirect
 * and a closed port.
 */
#include "runtime/curl_request.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/fake_program_test_support.h"
#include "runtime/local_http_server_test_support.h"
#include "application_settings/test_environment.h"

namespace runtime {
namespace {

using nlohmann::json;

// A fake "curl" (see FakeProgram) first on PATH.
class FakeCurl {
 public:
  // The old PATH stays behind the fake's folder because the fake is a shell script that itself
  // needs dirname, mv and cat.
  FakeCurl() : path_("PATH", (program_.dir().string() + ":" + current_path()).c_str()) {}

  // Call before each request: forgetting the last run makes args() report only a run that came
  // after this call.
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
  // Declared before `path_`, whose initializer calls program_.dir(); members are built in
  // declaration order.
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
  // The cases go through curl_request, so they also cover collecting the program's output. For
  // "++200" the reader drops one plus sign, meets the second where a digit must be, and reports no
  // success, yet the status text is kept as printed.
  const Case cases[] = {
      {R"({"result":1.5})"
       "HTTPSTATUS:200",
       reply("200", json{{"result", 1.5}}, true)},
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
      {R"({"a":1})", reply("0", json{{"a", 1}}, false)},      // no marker
      {"", reply("0", std::nullopt, false)},
      {"\xff\xfe\x01HTTPSTATUS:200", reply("200", std::nullopt, true)},  // body not UTF-8
      // The body holds the marker text: curl writes its marker last.
      {R"({"note":"HTTPSTATUS:500"})"
       "HTTPSTATUS:200",
       reply("200", json{{"note", "HTTPSTATUS:500"}}, true)},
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
  // The options that follow the optional ones in every call; the address comes after them as the
  // last argument.
  const std::string tail = "-o\n-\n-w\nHTTPSTATUS:%{http_code}\n--proto\n=http,https\n--proto-redir\n=http,https\n";
  struct Case {
    CurlRequest request;
    std::string args;
  };
  // The fake ends each argument with a line feed, so an address that itself ends in one yields
  // two. The body's keys come out as n, q although given as q, n, because nlohmann::json keeps
  // object keys sorted.
  const Case cases[] = {
      {{.url = "https://api.test/q?a=1&b=2"}, "-sS\n-L\n--max-time\n10\n" + tail + "https://api.test/q?a=1&b=2\n"},
      {{.url = " http://x.test \n", .user_agent = "VantrelFetch/1.0"},
       "-sS\n-L\n--max-time\n10\n-A\nVantrelFetch/1.0\n" + tail + " http://x.test \n\n"},  // unchanged, not trimmed
      {{.url = "http://x.test", .user_agent = ""}, "-sS\n-L\n--max-time\n10\n" + tail + "http://x.test\n"},
      {{.url = "HTTPS://x.test", .method = "POST", .body = json{{"q", "a b"}, {"n", 1}}},
       "-sS\n-L\n--max-time\n10\n-X\nPOST\n-H\nContent-Type: application/json\n--data\n{\"n\":1,\"q\":\"a b\"}\n" +
           tail + "HTTPS://x.test\n"},
      {{.url = "http://x.test", .method = "DELETE"},
       "-sS\n-L\n--max-time\n10\n-X\nDELETE\n" + tail + "http://x.test\n"},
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
    // If the fake ran, it would answer with status 200, so a default reply can only come from the
    // address check.
    curl.prints("{}HTTPSTATUS:200");
    EXPECT_EQ(curl_request({.url = url}), CurlReply{});
    EXPECT_EQ(curl.args(), std::nullopt);  // curl did not run
  }
}

TEST(CurlRequest, RealCurlAgainstALocalServer) {
  testing::LocalHttpServer server;
  server.route("/json",
               testing::LocalHttpServer::ok("application/json", R"({"result":42,"icon":"https://x.test/i.png"})"));
  server.route("/moved", testing::LocalHttpServer::redirect("/json"));
  // Compared as a JSON value, so the key order in the served text does not matter.
  const json result = {{"result", 42}, {"icon", "https://x.test/i.png"}};
  struct Case {
    std::string url;
    CurlReply expected;
  };
  // The closed port expects "000", not "0": curl fails there but still writes its marker, and the
  // reply must be read from that output rather than replaced by the default one.
  const Case cases[] = {
      {server.url("/json"), reply("200", result, true)},
      {server.url("/missing"), reply("404", json("<html><body>Not here</body></html>"), false)},
      {server.url("/moved"), reply("200", result, true)},  // the redirect is followed
      {"http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/", reply("000", std::nullopt, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(curl_request({.url = c.url, .user_agent = "VantrelFetch/1.0"}), c.expected);
  }
}

}  // namespace
}  // namespace runtime
