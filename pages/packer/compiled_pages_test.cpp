// The pages as the application carries them, checked against the page
// build's output folder (VANTREL_PAGES_DIST): every file packed byte for
// byte, the script hashes, the page-hash map and the shape of the four
// documents.
#include "config/compiled_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include <gumbo.h>

#include "config/app_context.h"
#include "config/page_server.h"
#include "pages/packer/page_packer.h"

namespace config {
namespace {

#ifdef VANTREL_PAGES_DIST

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, not an error.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kDist = VANTREL_PAGES_DIST;
const char* const kDocuments[] = {"/index.html", "/settings.html", "/onboarding.html", "/notification.html"};

// Walks the build folder and looks up each file among the packed assets. The count compared after
// the loop covers the other direction: a packed asset with no file behind it would make the sizes
// differ.
TEST(CompiledPages, EveryFileOfTheBuildByteForByte) {
  const auto& pages = compiled_page_assets();
  std::size_t files = 0;
  std::multiset<std::string> script_hashes;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // The path inside the folder with a leading slash: assets/a.js becomes "/assets/a.js".
    auto key = "/" + entry.path().lexically_relative(kDist).generic_string();
    const auto* asset = pages.assets.find(key);
    ASSERT_NE(asset, nullptr) << key;
    auto bytes = decompress_asset(*asset);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, read(entry.path())) << key;
    // Kept in a multiset, so two scripts with the same bytes must also be listed twice.
    if (key.ends_with(".js")) script_hashes.insert(pages::sha256_source(*bytes));
  }
  EXPECT_EQ(pages.assets.size(), files);
  // Five assets to a bucket, rounded up: 10 files give 14 / 5 = 2 buckets, 11 give 15 / 5 = 3.
  EXPECT_EQ(pages.assets.buckets.size(), (files + 4) / 5);

  std::multiset<std::string> listed;
  for (const auto& hash : pages.script_hashes) {
    EXPECT_EQ(hash.kind, HashKind::script);
    // The quoted form has a fixed length: 8 characters for 'sha256- with its opening quote, 44 of
    // base64 for the 32-byte digest, and the closing quote.
    EXPECT_EQ(hash.source.size(), 53u) << hash.source;
    listed.insert(std::string(hash.source));
  }
  EXPECT_EQ(listed, script_hashes);

  EXPECT_EQ(pages.page_hashes.size(), 4u);
  for (auto key : kDocuments) {
    const auto* own = pages.page_hashes.find(key);
    ASSERT_NE(own, nullptr) << key;
    // The entry must exist and be empty: the packer records a document even when it has no inline
    // script to hash.
    EXPECT_TRUE(own->empty()) << key;
  }
}

// Element children of `node`, whitespace skipped.
std::vector<const GumboNode*> elements(const GumboNode* node) {
  std::vector<const GumboNode*> out;
  const auto& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    // Text and comment nodes are dropped as well, so the indexes used on the result count elements
    // alone.
    if (child->type == GUMBO_NODE_ELEMENT) out.push_back(child);
  }
  return out;
}

std::string attribute(const GumboNode* node, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
  return a ? a->value : "<none>";
}

bool has_attribute(const GumboNode* node, const char* name) {
  return gumbo_get_attribute(&node->v.element.attributes, name) != nullptr;
}

// The document shape every page shares; `style_element` for the first-run
// page's empty style element with the style-nonce placeholder.
void expect_document_shape(const std::string& key, const std::string& html, const std::string& title,
                           bool style_element) {
  // A failing ASSERT leaves only this helper, so the caller's loop still goes on to the next
  // document. The trace names the document in each failure.
  SCOPED_TRACE(key);
  EXPECT_TRUE(html.starts_with("<!doctype html>") || html.starts_with("<!DOCTYPE html>"));
  GumboOutput* output = gumbo_parse(html.c_str());
  ASSERT_TRUE(output->document->v.document.has_doctype);
  EXPECT_STREQ(output->document->v.document.name, "html");
  EXPECT_EQ(attribute(output->root, "lang"), "en");
  auto top = elements(output->root);
  ASSERT_EQ(top.size(), 2u);
  auto head = elements(top[0]);
  auto body = elements(top[1]);

  // The least a head holds is charset, viewport, title, script and stylesheet. The fixed positions
  // below depend on that order, with the preload links between the script and the stylesheet.
  ASSERT_GE(head.size(), 5u);
  EXPECT_EQ(head[0]->v.element.tag, GUMBO_TAG_META);
  EXPECT_EQ(attribute(head[0], "charset"), "UTF-8");
  EXPECT_EQ(attribute(head[1], "name"), "viewport");
  EXPECT_EQ(attribute(head[1], "content"), "width=device-width, initial-scale=1.0");
  ASSERT_EQ(head[2]->v.element.tag, GUMBO_TAG_TITLE);
  ASSERT_EQ(head[2]->v.element.children.length, 1u);
  EXPECT_STREQ(static_cast<const GumboNode*>(head[2]->v.element.children.data[0])->v.text.text, title.c_str());

  const auto* script = head[3];
  ASSERT_EQ(script->v.element.tag, GUMBO_TAG_SCRIPT);
  EXPECT_EQ(attribute(script, "type"), "module");
  EXPECT_TRUE(has_attribute(script, "crossorigin"));
  auto page = key.substr(1, key.size() - 6);  // "/index.html" -> "index"
  // The name must match as a whole, with exactly eight characters after the dash, as in
  // /assets/index-Ab3_x-9Z.js for the index page.
  EXPECT_TRUE(std::regex_match(attribute(script, "src"), std::regex("/assets/" + page + "-[A-Za-z0-9_-]{8}\\.js")))
      << attribute(script, "src");
  EXPECT_EQ(script->v.element.children.length, 0u);

  const auto& pages = compiled_page_assets();
  // Everything between the script and the last element has to be a preload link to a packed asset.
  // With exactly five elements the loop does not run, since 4 + 1 is not below 5.
  for (std::size_t i = 4; i + 1 < head.size(); ++i) {
    EXPECT_EQ(head[i]->v.element.tag, GUMBO_TAG_LINK);
    EXPECT_EQ(attribute(head[i], "rel"), "modulepreload");
    EXPECT_TRUE(has_attribute(head[i], "crossorigin"));
    EXPECT_NE(pages.assets.find(attribute(head[i], "href")), nullptr) << attribute(head[i], "href");
  }
  const auto* sheet = head.back();
  EXPECT_EQ(sheet->v.element.tag, GUMBO_TAG_LINK);
  EXPECT_EQ(attribute(sheet, "rel"), "stylesheet");
  EXPECT_TRUE(has_attribute(sheet, "crossorigin"));
  EXPECT_TRUE(std::regex_match(attribute(sheet, "href"), std::regex("/assets/" + page + "-[A-Za-z0-9_-]{8}\\.css")));
  EXPECT_NE(pages.assets.find(attribute(script, "src")), nullptr);
  EXPECT_NE(pages.assets.find(attribute(sheet, "href")), nullptr);

  ASSERT_EQ(body.size(), style_element ? 2u : 1u);
  EXPECT_EQ(body[0]->v.element.tag, GUMBO_TAG_DIV);
  EXPECT_EQ(attribute(body[0], "id"), "root");
  EXPECT_EQ(body[0]->v.element.children.length, 0u);
  if (style_element) {
    EXPECT_EQ(body[1]->v.element.tag, GUMBO_TAG_STYLE);
    EXPECT_EQ(body[1]->v.element.children.length, 0u);
    EXPECT_EQ(attribute(body[1], "nonce"), kStyleNoncePlaceholder);
  }
  gumbo_destroy_output(&kGumboDefaultOptions, output);

  // No inline script, and no other script element.
  EXPECT_EQ(std::regex_search(html, std::regex("<script[^>]*>[^<]")), false);
  const std::regex script_tag("<script");
  // Counts matches in the raw text, so a script tag anywhere in the document is found, even
  // outside the elements checked above. The one allowed match is the head's module script.
  EXPECT_EQ(std::distance(std::sregex_iterator(html.begin(), html.end(), script_tag), std::sregex_iterator()), 1);
}

TEST(CompiledPages, DocumentsHaveTheirShape) {
  const std::pair<std::string, std::string> titles[] = {{"/index.html", "Vantrel"},
                                                        {"/settings.html", "Vantrel Settings"},
                                                        {"/onboarding.html", "Vantrel"},
                                                        {"/notification.html", "Vantrel"}};
  for (const auto& [key, title] : titles) {
    auto bytes = decompress_asset(*compiled_page_assets().assets.find(key));
    ASSERT_TRUE(bytes) << key;
    expect_document_shape(key, *bytes, title, key == "/onboarding.html");
  }
}

TEST(CompiledPages, PolicyHeaders) {
  std::string hashes;
  // Each hash gets a space before it, so the joined text can follow 'self' directly. The check
  // below includes the closing semicolon, which fixes the order of the hashes and leaves no room
  // for a further script source.
  for (const auto& hash : compiled_page_assets().script_hashes) hashes += " " + std::string(hash.source);
  for (auto path : {"/", "/settings", "/notification.html"}) {
    auto reply = serve_page(compiled_page_assets(), kContentSecurityPolicy, path);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->content_type, "text/html");
    EXPECT_NE(reply->content_security_policy.find("script-src 'self'" + hashes + ";"), std::string::npos)
        << reply->content_security_policy;
    // These pages carry no inline style or script, so their policy must not mention a nonce at
    // all.
    EXPECT_EQ(reply->content_security_policy.find("nonce"), std::string::npos);
  }
  std::set<std::string> nonces;
  // Serves the same page twice. Within one serving the nonce in the body must equal the one in the
  // policy, or the browser would not match the style element to it; between servings it must
  // differ, which the set's size of 2 shows.
  for (int serving = 0; serving < 2; ++serving) {
    auto reply = serve_page(compiled_page_assets(), kContentSecurityPolicy, "/onboarding");
    ASSERT_TRUE(reply);
    std::smatch in_body, in_policy;
    ASSERT_TRUE(std::regex_search(reply->body, in_body, std::regex("<style nonce=\"([0-9]+)\"></style>")));
    ASSERT_TRUE(std::regex_search(reply->content_security_policy, in_policy,
                                  std::regex("style-src 'self' 'unsafe-inline' 'nonce-([0-9]+)';")));
    EXPECT_EQ(in_body[1], in_policy[1]);
    nonces.insert(in_body[1]);
  }
  EXPECT_EQ(nonces.size(), 2u);
  for (const auto& entry : compiled_page_assets().assets.slots) {
    // The policy is empty because only the content type matters here. Assets with other endings
    // are served too, but their type is not compared.
    std::string type = serve_page(compiled_page_assets(), "", entry.key)->content_type;
    if (entry.key.ends_with(".js")) {
      EXPECT_EQ(type, "text/javascript") << entry.key;
    } else if (entry.key.ends_with(".css")) {
      EXPECT_EQ(type, "text/css") << entry.key;
    }
  }
}

#else

// Without the page build the suite still reports one skipped test, so the gap shows in the
// results.
TEST(CompiledPages, NeedsThePageBuild) { GTEST_SKIP() << "the pages' npm project is not in the tree"; }

#endif

}  // namespace
}  // namespace config
