// The page server over the fixture folder, packed at build time into
// pages_fixture::page_assets() by the packer itself.
#include "config/page_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "config/app_context.h"

namespace pages_fixture {
// Declared by hand, so namespace, name and return type have to match the generated definition, or
// the test does not link.
const config::PageAssets& page_assets();
}

namespace config {
namespace {

namespace fs = std::filesystem;

// Hashes of the fixture's two script files in key order, joined by one space as they stand in a
// policy. Editing either script changes its hash here.
const std::string kScriptHashes =
    "'sha256-Br4ajnKwpEfeO2g5NtNO9L6Ke+0t81e3lJkSIziEobc=' 'sha256-grQDYNgRpmTWID8TtUGth7bO5qC51TE1N0dusBZA/6g='";

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Serves one path and records a failure naming it when there is no reply. The default reply
// returned in that case lets the caller go on without reading an absent value.
platform::shell::PageReply serve(std::string_view path) {
  auto reply = serve_page(pages_fixture::page_assets(), kContentSecurityPolicy, path);
  EXPECT_TRUE(reply) << path;
  return reply.value_or(platform::shell::PageReply{});
}

TEST(PageServer, ResolutionTable) {
  // Percent escapes are decoded before the keys are searched: 0x73 is the letter s, so /%73ettings
  // becomes /settings, which then matches with .html added. An escaped slash, %2F, counts as a
  // separator as well.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/settings", "/settings.html"},
      {"/settings/", "/settings.html"},
      {"/settings.html", "/settings.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/nothing", "/index.html"},  // no key, none with ".html" or "/index.html"
      {"/assets/missing-AAAAAAAA.js", "/index.html"},
      {"/INDEX.HTML", "/index.html"},  // keys are compared with their case
      {"/assets/no-results-CWNX9byN.webp", "/assets/no-results-CWNX9byN.webp"},
      {"/assets/no-results-CWNX9byN.webp?asset", "/assets/no-results-CWNX9byN.webp"},
      {"/assets/space%20name.txt", "/assets/space name.txt"},
      {"/%73ettings", "/settings.html"},
      {"/assets%2Fapp-Qq11ww22.css", "/assets/app-Qq11ww22.css"},
  };
  for (const auto& [path, key] : cases) {
    auto found = resolve_page_key(pages_fixture::page_assets(), path);
    // The lookup result is read on the next line, so a path without a key has to end the test
    // here.
    ASSERT_TRUE(found) << path;
    EXPECT_EQ(*found, key) << path;
  }
  // The resolver binds assets and policy into one callable that takes the path alone. The settings
  // page has no placeholder, so its body equals the file.
  auto resolver = page_resolver(pages_fixture::page_assets(), std::string(kContentSecurityPolicy));
  auto settings = resolver("/settings");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->body, read(fs::path(VANTREL_PAGES_FIXTURE) / "settings.html"));

  // Without assets even the fallback to /index.html finds nothing, and both calls must report that
  // instead of giving a default page.
  EXPECT_FALSE(resolve_page_key(PageAssets{}, "/"));
  EXPECT_FALSE(serve_page(PageAssets{}, kContentSecurityPolicy, "/"));
}

TEST(PageServer, EveryFileServedByteForByteWithItsType) {
  const std::pair<std::string_view, std::string_view> types[] = {
      {"/assets/app-Ab12_-xY.js", "text/javascript"},
      {"/assets/app-Qq11ww22.css", "text/css"},
      {"/assets/no-results-CWNX9byN.webp", "image/webp"},
      {"/assets/space name.txt", "text/plain"},
      {"/index.html", "text/html"},
      {"/docs/index.html", "text/html"},
  };
  // The table has a key for each file extension in the fixture; the two documents show that a page
  // in a subfolder gets the same type.
  for (const auto& [key, type] : types) EXPECT_EQ(serve(key).content_type, type) << key;

  const auto& pages = pages_fixture::page_assets();
  // Ten files take ten slots and, at five keys to a bucket, (10 + 4) / 5 = 2 buckets in
  // whole-number division.
  EXPECT_EQ(pages.assets.size(), 10u);
  EXPECT_EQ(pages.assets.buckets.size(), 2u);
  // Walking the slots directly tests the stored streams apart from the lookup. The comparison is
  // with the folder as packed, so documents are expected with their placeholders still in them.
  for (const auto& entry : pages.assets.slots) {
    auto bytes = decompress_asset(entry.value);
    ASSERT_TRUE(bytes) << entry.key;
    EXPECT_EQ(*bytes, read(fs::path(VANTREL_PAGES_FIXTURE) / entry.key.substr(1))) << entry.key;
    // Documents are left out because serving puts nonces in place of their placeholders, so a body
    // may differ from the file.
    if (!entry.key.ends_with(".html")) {
      EXPECT_EQ(serve(entry.key).body, *bytes) << entry.key;
    }
  }
  EXPECT_EQ(serve("/assets/no-results-CWNX9byN.webp?asset").body, serve("/assets/no-results-CWNX9byN.webp").body);

  // A damaged stream is no answer.
  const auto* asset = pages.assets.find("/assets/app-Ab12_-xY.js");
  ASSERT_NE(asset, nullptr);
  // Half a stream stops before its final block, so it cannot be decoded to the end.
  EXPECT_FALSE(decompress_asset({asset->brotli.substr(0, asset->brotli.size() / 2), asset->size}));
  // This stream is whole but unpacks to one byte more than the size stated, which has to fail as
  // well.
  EXPECT_FALSE(decompress_asset({asset->brotli, asset->size - 1}));
}

TEST(PageServer, DocumentsWithoutPlaceholdersGainTheScriptHashesAndNoNonce) {
  // Spelled out in full so that a change in any directive fails the comparison, not just one in
  // script-src.
  const std::string expected =
      "default-src 'self' ipc: http://ipc.localhost; "
      "img-src 'self' asset: http://asset.localhost data: blob: https:; "
      "media-src 'self' asset: http://asset.localhost; "
      "style-src 'self' 'unsafe-inline'; "
      "script-src 'self' " +
      kScriptHashes + ";";
  // Browsers ignore 'unsafe-inline' in a directive that also holds a nonce or hash, so a stray
  // nonce in style-src would block inline styles that carry none.
  for (auto path : {"/", "/settings", "/docs/index.html"}) {
    auto reply = serve(path);
    EXPECT_EQ(reply.content_security_policy, expected) << path;
    EXPECT_EQ(reply.body.find("__VANTREL_"), std::string::npos) << path;
  }
  // Scripts, style sheets and text files are not documents, and their replies come with an empty
  // policy.
  for (auto path : {"/assets/app-Ab12_-xY.js", "/assets/app-Qq11ww22.css", "/assets/space name.txt"}) {
    EXPECT_EQ(serve(path).content_security_policy, "") << path;
  }
}

// Each serving of the first-run document puts a new nonce in its style
// element and the same nonce in style-src of that response.
TEST(PageServer, StyleNonceIsFreshForEveryServing) {
  std::set<std::string> nonces;
  for (int serving = 0; serving < 2; ++serving) {
    auto reply = serve("/onboarding.html");
    std::smatch in_body, in_policy;
    // The group accepts digits alone, so a placeholder left in the body fails here. Both match
    // objects point into the strings of reply, which must stay alive and unchanged until the
    // captures have been compared.
    ASSERT_TRUE(std::regex_search(reply.body, in_body, std::regex("<style nonce=\"([0-9]{1,20})\"></style>")))
        << reply.body;
    ASSERT_TRUE(std::regex_search(reply.content_security_policy, in_policy,
                                  std::regex("style-src 'self' 'unsafe-inline' 'nonce-([0-9]{1,20})';")))
        << reply.content_security_policy;
    EXPECT_EQ(in_body[1], in_policy[1]);
    EXPECT_THAT(reply.content_security_policy, testing::HasSubstr("script-src 'self' " + kScriptHashes + ";"));
    // script-src is the last directive, so a search starting there passes over the nonce in
    // style-src. This page has no inline script, hence no nonce may follow.
    EXPECT_EQ(reply.content_security_policy.find("nonce", reply.content_security_policy.find("script-src")),
              std::string::npos);
    nonces.insert(in_body[1]);
  }
  // A nonce fixed once for the program would leave a single value in the set.
  EXPECT_EQ(nonces.size(), 2u);
}

// A document with inline scripts: one nonce per script element, and the
// page's own hashes after the shared ones.
TEST(PageServer, InlineScriptsGetNoncesAndThePagesOwnHashes) {
  auto reply = serve("/inline.html");
  // Either tag case is accepted because marking keeps the tag as the document writes it.
  std::regex script_nonce("<(?:script|SCRIPT) nonce=\"([0-9]+)\">");
  std::vector<std::string> in_body;
  for (std::sregex_iterator it(reply.body.begin(), reply.body.end(), script_nonce), end; it != end; ++it) {
    in_body.push_back((*it)[1]);
  }
  // Both elements are read by index below, so a different count has to stop the test.
  ASSERT_EQ(in_body.size(), 2u) << reply.body;
  EXPECT_NE(in_body[0], in_body[1]);
  // The order within script-src is fixed: 'self', the nonces in document order, the shared script
  // hashes, then this page's own hashes in document order.
  EXPECT_THAT(
      reply.content_security_policy,
      testing::HasSubstr("script-src 'self' 'nonce-" + in_body[0] + "' 'nonce-" + in_body[1] + "' " + kScriptHashes +
                         " 'sha256-8rs5+OC6hkqjGoFGpLXZTrVxMzBrQcCd14GHFVLvinM='"
                         " 'sha256-+CC6l7LNLutheUuaheWd8hAk4mbR5Y2PEUZEChuVsvg=';"));
  // MatchesRegex must match the whole string, hence .* at both ends. The semicolon right after the
  // nonce allows just one of them in style-src.
  EXPECT_THAT(reply.content_security_policy,
              testing::MatchesRegex(".*style-src 'self' 'unsafe-inline' 'nonce-[0-9]+';.*"));
}

TEST(ComposePagePolicy, Table) {
  const std::vector<std::string> scripts{"'sha256-a'"}, styles{"'nonce-7'"}, none;
  struct Case {
    std::string_view policy;
    // Held by reference, so the vectors have to outlive the table; they are declared before it.
    const std::vector<std::string>& scripts;
    const std::vector<std::string>& styles;
    std::string_view expected;
  };
  // In the first row default-src governs styles in the absence of style-src, so a style-src is
  // appended with its source 'self' plus the nonce. A bare style-src with the nonce alone would
  // lose 'self'. The second row shows the spacing being evened out and a closing semicolon added,
  // while an empty style list leaves style-src with its own sources.
  const Case cases[] = {
      {"default-src 'self'; script-src 'self';", scripts, styles,
       "default-src 'self'; script-src 'self' 'sha256-a'; style-src 'self' 'nonce-7';"},
      {" script-src 'self' ;style-src 'self'", scripts, none, "script-src 'self' 'sha256-a'; style-src 'self';"},
      {"img-src https:;", scripts, styles, "img-src https:;"},  // nothing restricts scripts or styles
      {kContentSecurityPolicy, none, none, kContentSecurityPolicy},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_page_policy(c.policy, c.scripts, c.styles), c.expected) << c.policy;
}

}  // namespace
}  // namespace config
