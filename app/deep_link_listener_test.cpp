#include "app/deep_link_listener.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(DeepLinkListener, PayloadTable) {
  const std::string one =
      R"(Url { scheme: "vantrel", username: "", host: "open", port: none, path: "/x", query: "a=1", fragment: none })";
  struct Case {
    nlohmann::json payload;
    std::optional<std::string> line;
  };
  const std::vector<Case> cases = {
      {nlohmann::json::parse(R"(["vantrel://open/x?a=1"])"), "Opening Vantrel via: [" + one + "]"},
      {std::string(R"(["vantrel://open/x?a=1"])"), "Opening Vantrel via: [" + one + "]"},  // as JSON text
      {nlohmann::json::parse(R"(["vantrel://open/x?a=1", "vantrel:settings#top"])"),
       "Opening Vantrel via: [" + one +
           R"(, Url { scheme: "vantrel", username: "", host: none, port: none, path: "settings", query: none, fragment: "top" }])"},
      {nlohmann::json::array(), std::string("Opening Vantrel via: []")},
      {std::string("[]"), std::string("Opening Vantrel via: []")},
      {nlohmann::json::parse(R"(["not a url"])"), std::nullopt},
      {nlohmann::json::parse(R"(["vantrel://open", "relative/path"])"), std::nullopt},
      {nlohmann::json::parse(R"(["vantrel://open", 7])"), std::nullopt},
      {nlohmann::json::parse(R"({"url": "vantrel://open"})"), std::nullopt},
      {std::string("vantrel://open"), std::nullopt},  // a text that is not JSON
      {std::string("[\"vantrel://open\""), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(deep_link_line(c.payload), c.line) << c.payload.dump();
}

// Launch arguments reach the listener as they were given, not checked as
// UTF-8: bytes that are not UTF-8 are printed as U+FFFD instead of ending
// the program.
TEST(DeepLinkListener, ArgumentsThatAreNotUtf8) {
  const auto payload = nlohmann::json::array({std::string("vantrel://h\xff/\xc3?\x80#\xfe")});
  EXPECT_EQ(deep_link_line(payload),
            "Opening Vantrel via: [Url { scheme: \"vantrel\", username: \"\", host: \"h\xef\xbf\xbd\", port: none, "
            "path: \"/\xef\xbf\xbd\", query: \"\xef\xbf\xbd\", fragment: \"\xef\xbf\xbd\" }]");
}

TEST(DeepLinkListener, PasswordNeverPrinted) {
  auto line = deep_link_line(nlohmann::json::parse(R"(["https://ada:s3cret@example.com:8443/p"])"));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->find("s3cret"), std::string::npos) << *line;
  EXPECT_NE(line->find(R"(username: "ada")"), std::string::npos) << *line;
  EXPECT_NE(line->find("port: 8443"), std::string::npos) << *line;
}

TEST(DeepLinkListener, UrlParser) {
  struct Case {
    const char* text;
    bool valid;
  };
  for (auto c :
       {Case{"vantrel://open", true}, Case{"VANTREL://Open/Path", true}, Case{"mailto:a@b.c", true},
        Case{"http://[::1]:80/", true}, Case{"vantrel:", true}, Case{"https://", false},
        Case{"https:example.com", false}, Case{"1abc://x", false}, Case{"://x", false},
        Case{"vantrel://host:99999", false}, Case{"vantrel://host:8a", false}, Case{"vantrel://ho st", false},
        Case{"vantrel://a\nb", false}, Case{"vantrel://a|b", false}, Case{"noscheme", false}, Case{"", false}}) {
    EXPECT_EQ(parse_absolute_url(c.text).has_value(), c.valid) << c.text;
  }
  auto url = parse_absolute_url("VANTREL://Open/Path");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "vantrel");
  EXPECT_EQ(url->host, "open");
  EXPECT_EQ(url->path, "/Path");
}

}  // namespace
}  // namespace app
