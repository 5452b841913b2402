/*
 * Checks serve_asset against real files in a temporary folder, and content_type_for and
 * percent_decode on plain strings. Each fixture test gets a fresh folder with a ten-byte clip
 * inside the scope and a second file outside it, and deletes the folder afterwards. request_for
 * encodes paths as a page would, so the table exercises the decoding too.
 */
#include "platform/shell/asset_protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform::shell {
namespace {

namespace fs = std::filesystem;

class AssetProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/asset-protocol-XXXXXX";
    root_ = fs::path(::mkdtemp(tmpl));
    fs::create_directories(root_ / "res/my sounds");
    std::ofstream(root_ / "res/my sounds/clip.mp3") << "0123456789";
    std::ofstream(root_ / "secret.txt") << "no";
    // Opens "res" but not the root, so secret.txt beside it must give 403. "data" is never
    // created: a pattern does not need its folder to exist.
    scope_.add_application_folders({(root_ / "res").string(), (root_ / "data").string()});
  }
  void TearDown() override { fs::remove_all(root_); }

  // The request path a page makes of an absolute file path.
  std::string request_for(const fs::path& file) {
    std::string encoded = "/";
    // The unsigned type matters for bytes above 127: isalnum is undefined for negative values, and
    // "%02X" would print more than two digits for them.
    for (unsigned char c : file.string()) {
      if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
        encoded += static_cast<char>(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += hex;
      }
    }
    return encoded;
  }

  // Gives "" for an absent header, so an empty content_range in the table also asserts that none
  // was sent.
  std::string header(const AssetReply& reply, const std::string& name) {
    for (const auto& [key, value] : reply.headers) {
      if (key == name) return value;
    }
    return "";
  }

  fs::path root_;
  AssetScope scope_;
};

TEST_F(AssetProtocolTest, WholeFileRangesAndRefusals) {
  auto clip = request_for(root_ / "res/my sounds/clip.mp3");
  struct Case {
    std::string path;
    std::string range;
    int status;
    std::string body;
    std::string content_range;
  };
  const Case cases[] = {
      {clip, "", 200, "0123456789", ""},
      {clip, "bytes=2-5", 206, "2345", "bytes 2-5/10"},
      {clip, "bytes=7-", 206, "789", "bytes 7-9/10"},
      {clip, "bytes=-3", 206, "789", "bytes 7-9/10"},
      {clip, "bytes=8-100", 206, "89", "bytes 8-9/10"},
      {clip, "bytes=0-0, 4-5", 206, "0", "bytes 0-0/10"},  // first range only
      {clip, "bytes=10-", 416, "", "bytes */10"},
      {clip, "bytes=5-2", 416, "", "bytes */10"},
      {clip, "items=1-2", 416, "", "bytes */10"},
      {request_for(root_ / "secret.txt"), "", 403, "", ""},
      {request_for(root_ / "res/missing.mp3"), "", 404, "", ""},
      {request_for(root_ / "res/my sounds"), "", 404, "", ""},  // a folder
      {"/relative%2Fpath", "", 400, "", ""},
  };
  for (const auto& c : cases) {
    auto reply = serve_asset(scope_, c.path, c.range);
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.range;
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(reply.body, c.body) << c.range;
      EXPECT_EQ(reply.content_type, "audio/mpeg");
      EXPECT_EQ(header(reply, "Content-Length"), std::to_string(c.body.size()));
    }
    EXPECT_EQ(header(reply, "Content-Range"), c.content_range) << c.range;
  }
}

TEST(ContentType, ByExtensionIgnoringCase) {
  EXPECT_EQ(content_type_for("/a/b.WEBP"), "image/webp");
  EXPECT_EQ(content_type_for("/a/b.mp4"), "video/mp4");
  EXPECT_EQ(content_type_for("/a.d/b"), "application/octet-stream");
  // "%zz" is not hexadecimal and "%4" ends too early, so both stay as written.
  EXPECT_EQ(percent_decode("%2Fa%20b%zz%4"), "/a b%zz%4");
}

}  // namespace
}  // namespace platform::shell
