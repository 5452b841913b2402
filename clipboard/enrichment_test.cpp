/*
 * Runs the link preview, favicon and text recognition tasks against a temporary history database
 * and a local web server. A test builds its own Enrich, registers its routes, calls a task
 * directly and then compares the stored row, the captured log text and the requests the server
 * saw. The tasks block until done, so the checks can follow the call at once. Page parsing is also
 * tested alone, on plain strings.
 */
#include "clipboard/enrichment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "clipboard/history_test_support.h"
#include "platform/image_png.h"
#include "runtime/local_http_server_test_support.h"
#include "runtime/percent_encoding.h"

namespace clipboard {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using runtime::testing::LocalHttpServer;
namespace fs = std::filesystem;

std::string page(const std::string& head) {
  return "<!doctype html><html><head>" + head + "</head><body></body></html>";
}

// The second case has an og:image without a content value, so the choice falls through to
// twitter:image, which wins over itemprop=image. Text without any markup still counts as a parsed
// page and gives three empty strings, not an empty optional.
TEST(ReadLinkPreview, TakesTheFirstMatchOfEachSelectorAsWritten) {
  struct Case {
    std::string html;
    LinkPreview expected;
  };
  const Case cases[] = {
      {page("<title>Fish &amp; Chips</title><title>second</title>"
            "<meta property=\"og:description\" content=\"  spaced &lt;desc&gt; \">"
            "<meta property=\"og:image\" content='/img/rel.png'><meta property=\"og:image\" content=\"/second.png\">"),
       {"Fish &amp; Chips", "  spaced &lt;desc&gt; ", "/img/rel.png"}},
      {page("<title>T</title><meta property=\"og:image\"><meta name=\"twitter:image\" content=\"tw.png\">"
            "<meta itemprop=\"image\" content=\"item.png\">"),
       {"T", "", "tw.png"}},
      {page("<title>T</title><meta itemprop=\"image\" content=\"item.png\">"), {"T", "", "item.png"}},
      {"<html><body><img id=\"landingImage\" src=\"https://img.example/p.jpg\"></body></html>",
       {"", "", "https://img.example/p.jpg"}},
      {"not html at all", {"", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_link_preview(c.html), c.expected) << c.html;
}

// The history with one row, a local web server, and captured output.
struct Enrich {
  // These members stand before context, which keeps pointers to the cell, out and err. Members are
  // destroyed in reverse order, so the context goes before what it points to.
  testing::TempHistory history;
  LocalHttpServer server;
  std::ostringstream out, err;
  EnrichmentContext context;

  Enrich() {
    // The first row of the new table gets id 1, the id that preview() and the tests use. The
    // preview columns are left out here, so they start as NULL and link_resolved as 0.
    history.execute("INSERT INTO ClipboardItems (content, type, link, uat) VALUES ('x', 'text', 1, 1)");
    context.db = &history.cell;
    context.icons_dir = history.icons_dir();
    context.favicon_service = server.url("/");
    context.social_site = {"https://news.example", "https://www.news.example", server.url("/old")};
    context.out = &out;
    context.err = &err;
  }
  // Columns come joined by "|", with SQL NULL spelled out. "NULL|NULL|NULL|0" is thus an untouched
  // row, while "Hello||i.png|1" holds an empty description that was written.
  std::string preview() {
    return history.rows("SELECT og_title, og_desc, og_image, link_resolved FROM ClipboardItems WHERE id = 1")[0];
  }
};

TEST(FetchLinkPreview, StoresTheValuesOfAnHtmlPageOnly) {
  Enrich e;
  e.server.route("/page",
                 LocalHttpServer::ok("text/html; charset=utf-8",
                                     page("<title>Hello</title><meta property=\"og:image\" content=\"i.png\">")));
  // Two hops, /a to /b to /page, so that following a single redirect is not enough to pass.
  e.server.route("/a", LocalHttpServer::redirect("/b"));
  e.server.route("/b", LocalHttpServer::redirect("/page"));
  e.server.route("/doc.pdf", LocalHttpServer::ok("application/pdf", "%PDF-1.4"));
  e.server.route("/shout", LocalHttpServer::ok("TEXT/HTML", page("<title>Loud</title>")));
  e.server.route("/untitled",
                 LocalHttpServer::ok("text/html", page("<meta property=\"og:description\" content=\"d\">")));
  // 0xE9 opens a three-byte UTF-8 sequence, but "<" follows it, so the body cannot be read as
  // UTF-8.
  e.server.route("/latin1", LocalHttpServer::ok("text/html", page("<title>caf\xe9</title>")));

  // The four addresses drop out at different stages: the first two after HEAD, on their content
  // type, /untitled after its page was parsed and /latin1 while its body was read.
  for (const char* refused : {"/doc.pdf", "/shout", "/untitled", "/latin1"}) {
    fetch_link_preview(e.context, 1, e.server.url(refused));
  }
  EXPECT_EQ(e.preview(), "NULL|NULL|NULL|0");
  EXPECT_EQ(e.out.str(), "NO_TITLE_ERR\nFailed to read body for URL " + e.server.url("/latin1") +
                             " -- stream did not contain valid UTF-8\n");
  EXPECT_THAT(e.server.requests(), ElementsAre("HEAD /doc.pdf", "HEAD /shout", "HEAD /untitled", "GET /untitled",
                                               "HEAD /latin1", "GET /latin1"))
      << "no body is fetched for what is not HTML";

  // This call comes last because it changes the row that the checks above expect untouched.
  fetch_link_preview(e.context, 1, e.server.url("/a"));
  EXPECT_EQ(e.preview(), "Hello||i.png|1");
}

TEST(FetchLinkPreview, TheSocialSiteIsFetchedInItsOldLayout) {
  Enrich e;
  e.server.route("/old/r/x", LocalHttpServer::ok("text/html", page("<title>Old layout</title>")));
  fetch_link_preview(e.context, 1, "https://www.news.example/r/x");
  EXPECT_EQ(e.preview(), "Old layout|||1");
  EXPECT_EQ(e.out.str(), "");
}

TEST(FetchLinkPreview, TextsThatAreNoAbsoluteAddressAreNotFetched) {
  Enrich e;
  fetch_link_preview(e.context, 1, "www.example.com");
  EXPECT_THAT(e.out.str(), ::testing::StartsWith("Failed to parse URL www.example.com -- "));
  // Only http(s) reaches a server, also through curl's own option parsing.
  e.out.str("");
  // Unlike the text above, this one parses as an address, so the refusal comes from curl and the
  // log line carries its exit code.
  fetch_link_preview(e.context, 1, "file:///etc/passwd");
  EXPECT_THAT(e.out.str(), ::testing::StartsWith("Failed HEAD for URL file:///etc/passwd -- curl exit code: Some("));
  EXPECT_EQ(e.preview(), "NULL|NULL|NULL|0");
}

// A 4 by 4 image with four bytes per pixel needs 4 * 4 * 4 = 64 bytes. If encoding fails, the
// expectation records it and an empty string is returned, so the failed result is not
// dereferenced.
std::string png_bytes() {
  auto png = platform::encode_png_rgba(std::string(4 * 4 * 4, '\x40'), 4, 4);
  EXPECT_TRUE(png.ok());
  return png.ok() ? *png : std::string();
}

TEST(DownloadClipboardFavicon, KeepsOneIconFilePerDomain) {
  Enrich e;
  // The second row, id 2, stands for a later copy from the same site.
  e.history.execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('y', 'text', 2)");
  const std::string icon = e.server.url("/icon.png");
  // The look-up sends the whole origin percent-encoded, scheme included, so the route must be
  // spelled the same way. Only the first of the two icons may be used.
  e.server.route("/allicons.json?url=https%3A%2F%2Fwww.host.example",
                 LocalHttpServer::ok("application/json", R"({"icons":[{"url":")" + icon + R"("},{"url":"other"}]})"));
  e.server.route("/icon.png", LocalHttpServer::ok("image/png", png_bytes()));

  download_clipboard_favicon(e.context, 1, "http://localhost:3000");
  EXPECT_THAT(e.server.requests(), IsEmpty()) << "a local development server is skipped";

  download_clipboard_favicon(e.context, 1, "https://www.host.example");
  download_clipboard_favicon(e.context, 2, "https://www.host.example");
  EXPECT_TRUE(fs::exists(e.history.icons_dir() / "host.example.png"));
  // Both rows hold the icon's web address, not the path of the saved file.
  EXPECT_EQ(e.history.rows("SELECT favicon FROM ClipboardItems ORDER BY id"), std::vector<std::string>({icon, icon}));
  const auto requests = e.server.requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /icon.png"), 1) << "the file is reused";
}

TEST(DownloadClipboardFavicon, ADownloadThatIsNoImageIsNotKept) {
  Enrich e;
  const std::string icon = e.server.url("/fake.png");
  e.server.route("/allicons.json?url=https%3A%2F%2Fsite.example%3A8443",
                 LocalHttpServer::ok("application/json", R"({"icons":[{"url":")" + icon + R"("}]})"));
  // The header claims a PNG but the body is HTML, so the content has to decide whether the file is
  // kept.
  e.server.route("/fake.png", LocalHttpServer::ok("image/png", "<html>no</html>"));
  download_clipboard_favicon(e.context, 1, "https://site.example:8443");
  EXPECT_TRUE(fs::is_empty(e.history.icons_dir()));
  // The row gets the icon's address even though no file was kept.
  EXPECT_EQ(e.history.rows("SELECT favicon FROM ClipboardItems"), std::vector<std::string>{icon});
}

TEST(GetFaviconFromDomainV2, ReadsTheFirstIconAndReportsBadReplies) {
  Enrich e;
  auto route = [&](const std::string& domain, LocalHttpServer::Reply reply) {
    e.server.route("/allicons.json?url=" + runtime::percent_encode(domain), std::move(reply));
  };
  route("https://[::1]:8080", LocalHttpServer::ok("application/json", R"({"icons":[{"url":"https://i/1.png"}]})"));
  route("https://a.example", LocalHttpServer::ok("application/json", R"({"icons":[]})"));
  route("https://b.example", LocalHttpServer::ok("application/json", ""));
  route("https://c.example", {"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n", R"({"e": 1})"});
  route("https://d.example", LocalHttpServer::ok("text/plain", "just text"));

  EXPECT_EQ(get_favicon_from_domain_v2(e.context, "https://[::1]:8080"), "https://i/1.png");
  for (const char* domain : {"https://a.example", "https://b.example", "https://c.example", "https://d.example"}) {
    EXPECT_EQ(get_favicon_from_domain_v2(e.context, domain), std::nullopt) << domain;
  }
  // Only two of the four failures are logged: the empty body and the 503 reply, whose JSON is
  // printed again in compact form. An empty icon list and a body that is not JSON give no value
  // and no line.
  EXPECT_EQ(e.err.str(),
            "GET_FAVICON_FROM_DOMAIN_V2_ERR: empty response data\n"
            "GET_FAVICON_FROM_DOMAIN_V2_ERR (non-200): status=503\n"
            "GET_FAVICON_FROM_DOMAIN_V2_ERR_BODY: {\"e\":1}\n");
}

// A textscan stand-in: a script that prints `output` and exits with `status`.
fs::path fake_textscan(const fs::path& dir, const std::string& output, int status) {
  const fs::path program = dir / ("textscan-" + std::to_string(status));
  // The script exits with 9 when its second argument is not the caller word, so a wrong call shows
  // up as a failed run. The output serves as printf's format, which turns a written "\n" into a
  // line break. The stream is a temporary, closed at the end of this statement, before the script
  // is run.
  std::ofstream(program) << "#!/bin/sh\n[ \"$2\" = " << kTextscanCallerWord << " ] || exit 9\nprintf '" << output
                         << "'\nexit " << status << "\n";
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

TEST(OcrClipboardImage, StoresTheLinesJoinedBySpaces) {
  Enrich e;
  e.history.execute("INSERT INTO ClipboardItems (id, type, uat) VALUES (42, 'png', 3)");
  e.context.textscan = fake_textscan(e.history.dir(), "a\\nb\\n", 0);
  ocr_clipboard_image(e.context, 1, "/images/1.png");
  // Each line break becomes one space, the last one too, hence the trailing space.
  EXPECT_EQ(e.history.rows("SELECT ocr_text FROM ClipboardItems WHERE id = 1"), std::vector<std::string>{"a b "});

  e.context.textscan = fake_textscan(e.history.dir(), "", 0);
  ocr_clipboard_image(e.context, 42, "/images/42.png");
  // Empty output leaves the column NULL instead of storing an empty text.
  EXPECT_EQ(e.history.rows("SELECT ocr_text FROM ClipboardItems WHERE id = 42"), std::vector<std::string>{"NULL"});

  e.context.textscan = fake_textscan(e.history.dir(), "partial", 4);
  ocr_clipboard_image(e.context, 42, "/images/42.png");
  EXPECT_EQ(e.out.str(), "OCR_ERR_42\n");

  e.context.textscan = e.history.dir() / "missing";
  ocr_clipboard_image(e.context, 42, "/images/42.png");
  EXPECT_EQ(e.out.str(), "OCR_ERR_42\n") << "a program that cannot start is silent";
}

TEST(OcrClipboardImage, ReadsACopiedImageWithTheRealProgram) {
  Enrich e;
  e.history.execute("INSERT INTO ClipboardItems (id, type, uat) VALUES (42, 'png', 3)");
  e.context.textscan = TEXTSCAN;
  // The path is made absolute from the test's working directory, which must therefore contain
  // testdata.
  ocr_clipboard_image(e.context, 42, fs::absolute("testdata/two_lines.png"));
  EXPECT_EQ(e.history.rows("SELECT ocr_text FROM ClipboardItems WHERE id = 42"),
            std::vector<std::string>{"Seven lanterns Copper kettle "});
  EXPECT_EQ(e.out.str(), "");
}

}  // namespace
}  // namespace clipboard
