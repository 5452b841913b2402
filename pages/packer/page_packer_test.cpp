/*
 * Checks the packer against short HTML snippets and against a scratch copy of the fixture folder.
 * The folder tests need a copy because packing writes changed documents back in place; the fixture
 * itself stays as it was and serves as the reference for a document that must not change.
 * Compressed streams are verified by unpacking them with the page server's own decompressor, and
 * the result for an empty folder is carried on into the source writer.
 */
#include "pages/packer/page_packer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

#include "config/page_server.h"
#include "pages/packer/source_writer.h"

namespace pages {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns a fresh directory under /tmp with the fixture copied to root/site. The destructor removes
// the whole tree, so anything a test adds beneath root goes with it.
struct TempCopy {
  fs::path root;
  TempCopy() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/vantrel-pages-XXXXXX";
    root = ::mkdtemp(pattern);
    fs::copy(VANTREL_PAGES_FIXTURE_SOURCE, root / "site", fs::copy_options::recursive);
  }
  ~TempCopy() { fs::remove_all(root); }
};

TEST(MarkInlineElements, NoncePlaceholdersAndInlineScriptHashes) {
  struct Case {
    std::string html;
    std::string marked;
    std::vector<std::string> hashes;
  };
  const std::string s = "__VANTREL_SCRIPT_NONCE__", y = "__VANTREL_STYLE_NONCE__";
  const Case cases[] = {
      // a script with a source and no content stays as it is
      {R"(<script type="module" crossorigin src="/a.js"></script>)",
       R"(<script type="module" crossorigin src="/a.js"></script>)",
       {}},
      {"<script>window.answer = 42;</script>",
       "<script nonce=\"" + s + "\">window.answer = 42;</script>",
       {"'sha256-8rs5+OC6hkqjGoFGpLXZTrVxMzBrQcCd14GHFVLvinM='"}},
      // tag case kept; an existing nonce gets the placeholder as its value
      {"<SCRIPT nonce=\"x\">window.answer = 42;</SCRIPT>",
       "<SCRIPT nonce=\"" + s + "\">window.answer = 42;</SCRIPT>",
       {"'sha256-8rs5+OC6hkqjGoFGpLXZTrVxMzBrQcCd14GHFVLvinM='"}},
      {"<body><style></style></body>", "<body><style nonce=\"" + y + "\"></style></body>", {}},
      {"<style nonce>p{}</style>", "<style nonce=\"" + y + "\">p{}</style>", {}},
      // text that only looks like a tag is not touched
      {"<p>&lt;script&gt;x&lt;/script&gt;</p>", "<p>&lt;script&gt;x&lt;/script&gt;</p>", {}},
  };
  for (const auto& c : cases) {
    // Text and hash list are compared separately, so a style element has to gain its placeholder
    // without adding a hash.
    auto marked = mark_inline_elements(c.html);
    EXPECT_EQ(marked.text, c.marked) << c.html;
    EXPECT_EQ(marked.inline_script_hashes, c.hashes) << c.html;
  }
  // Marking is idempotent.
  for (const auto& c : cases) EXPECT_EQ(mark_inline_elements(c.marked).text, c.marked) << c.html;
}

TEST(PackFolder, FixtureFolder) {
  TempCopy copy;
  auto site = copy.root / "site";
  auto packed = pack_folder(site);
  ASSERT_TRUE(packed) << packed.error();

  std::vector<std::string> keys;
  for (const auto& file : packed->files) keys.push_back(file.key);
  // The order is checked too: keys come in byte order, so /docs/index.html precedes /index.html.
  // The space in the text file's name stays a space in its key.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/app-Ab12_-xY.js", "/assets/app-Qq11ww22.css",
                                            "/assets/no-results-CWNX9byN.webp", "/assets/shared-Zz99aaBB.js",
                                            "/assets/space name.txt", "/docs/index.html", "/index.html", "/inline.html",
                                            "/onboarding.html", "/settings.html"}));
  // Every stream gives back the file as the folder now holds it.
  for (const auto& file : packed->files) {
    // substr(1) drops the leading slash; with it, operator/ would take the key for an absolute
    // path and discard site.
    EXPECT_EQ(file.bytes, read(site / file.key.substr(1))) << file.key;
    auto bytes = config::decompress_asset({file.brotli, file.bytes.size()});
    ASSERT_TRUE(bytes) << file.key;
    EXPECT_EQ(*bytes, file.bytes) << file.key;
  }
  // The two script files in key order: app-Ab12_-xY.js, then shared-Zz99aaBB.js. Hashes of inline
  // scripts do not belong in this list.
  EXPECT_EQ(packed->script_hashes, (std::vector<std::string>{"'sha256-Br4ajnKwpEfeO2g5NtNO9L6Ke+0t81e3lJkSIziEobc='",
                                                             "'sha256-grQDYNgRpmTWID8TtUGth7bO5qC51TE1N0dusBZA/6g='"}));
  // A digest of 32 bytes becomes 44 Base64 characters; 8 for the opening quote and sha256-, plus 1
  // for the closing quote, make 53.
  for (const auto& hash : packed->script_hashes) EXPECT_EQ(hash.size(), 53u);

  std::map<std::string, std::vector<std::string>> page_hashes{
      {"/docs/index.html", {}},
      {"/index.html", {}},
      {"/inline.html",
       {"'sha256-8rs5+OC6hkqjGoFGpLXZTrVxMzBrQcCd14GHFVLvinM='",
        "'sha256-+CC6l7LNLutheUuaheWd8hAk4mbR5Y2PEUZEChuVsvg='"}},
      {"/onboarding.html", {}},
      {"/settings.html", {}}};
  // The map is compared whole, so a page missing from it fails just as a wrong hash does.
  EXPECT_EQ(packed->page_hashes, page_hashes);

  // Documents were written back with their placeholders; untouched ones stay.
  EXPECT_NE(read(site / "onboarding.html").find("<style nonce=\"__VANTREL_STYLE_NONCE__\"></style>"),
            std::string::npos);
  // index.html has nothing to mark, so the copy must still equal the fixture's own file.
  EXPECT_EQ(read(site / "index.html"), read(fs::path(VANTREL_PAGES_FIXTURE_SOURCE) / "index.html"));

  // Packing again changes nothing.
  auto again = pack_folder(site);
  ASSERT_TRUE(again);
  // The second run reads documents that already hold placeholders and must arrive at the same
  // bytes. Files are paired by position, which relies on both runs listing them in the same order.
  for (std::size_t i = 0; i < again->files.size(); ++i) EXPECT_EQ(again->files[i].bytes, packed->files[i].bytes);
  EXPECT_EQ(again->page_hashes, packed->page_hashes);
}

// A missing folder is an error that names the path, while an empty one is a valid result without
// files.
TEST(PackFolder, MissingFolderAndEmptyFolder) {
  auto missing = pack_folder("/nonexistent/vantrel-pages");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no folder /nonexistent/vantrel-pages");

  TempCopy copy;
  fs::create_directory(copy.root / "empty");
  auto empty = pack_folder(copy.root / "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->files.empty());
  auto source = write_page_source(*empty, "ns::empty_pages");
  ASSERT_TRUE(source) << source.error();
  // Of the qualified name, the signature carries the last part alone, and the function is written
  // even when there are no files.
  EXPECT_NE(source->find("const config::PageAssets& empty_pages()"), std::string::npos);
}

TEST(EscapeLiteral, OctalForEverythingButPrintableAscii) {
  // The double quote is octal 042 and the backslash 134, so neither can end the literal or begin
  // an escape of its own.
  EXPECT_EQ(escape_literal("a\"b\\c"), "a\\042b\\134c");
  // Escapes have three digits throughout: NUL followed by the digit 1 becomes \000 and 1, where a
  // short \0 would swallow the 1. The input is split into two literals for the same reason, and
  // its length is given because NUL would otherwise end it.
  EXPECT_EQ(escape_literal(std::string("\0"
                                       "1\n\xff",
                                       4)),
            "\\0001\\012\\377");
  EXPECT_EQ(escape_literal("?\?="), "\\077\\077=");  // no trigraph can form
}

}  // namespace
}  // namespace pages
