#pragma once
// The background enrichment of a freshly stored history row: a link
// preview (title, description, image of a copied web address), the favicon
// of the site the copy came from, and the text recognised in a copied
// image. Each runs once as a blocking task, writes what it found with one
// UPDATE of its row (a row deleted meanwhile is simply not changed) and
// reports failures as log lines only.
//
// Outside addresses reach curl only as http(s), after "--url", with
// redirects kept to http(s) as well.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "mdb/mdb.h"
#include "runtime/curl_request.h"

namespace clipboard {

#ifndef VANTREL_FAVICON_SERVICE
#define VANTREL_FAVICON_SERVICE "https://besticon-demo.herokuapp.com/"
#endif
// The favicon look-up service: "<base>allicons.json?url=<domain>" answers
// {"icons": [{"url": ...}, ...]}.
inline constexpr std::string_view kFaviconService = VANTREL_FAVICON_SERVICE;

// The social news site whose pages are fetched in their old-style layout.
struct SocialSite {
  std::string bare = "https://reddit.com";
  std::string www = "https://www.reddit.com";
  std::string old_style = "https://old.reddit.com";
};

inline constexpr std::string_view kPreviewUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/129.0.0.0 "
    "Safari/537.36";
inline constexpr std::string_view kFaviconUserAgent = "VantrelFetch/1.0";
// The word textscan wants as its second argument (a build setting shared
// with the program).
inline constexpr std::string_view kTextscanCallerWord = VANTREL_TEXTSCAN_CALLER_WORD;

struct EnrichmentContext {
  mdb::ConnectionCell* db = nullptr;  // required by the writes: the history's database
  std::string curl = "curl";
  std::filesystem::path icons_dir;  // the application-data folder's ".icons"
  std::string favicon_service = std::string(kFaviconService);
  SocialSite social_site;
  std::filesystem::path textscan;  // the resource folder's textscan
  std::function<runtime::CurlReply(const runtime::CurlRequest&)> request = runtime::curl_request;
  std::ostream* out = nullptr;  // standard output when null
  std::ostream* err = nullptr;  // standard error when null
};

void fetch_link_preview(const EnrichmentContext& context, std::int64_t id, const std::string& text);
void download_clipboard_favicon(const EnrichmentContext& context, std::int64_t id, const std::string& domain);
std::optional<std::string> get_favicon_from_domain_v2(const EnrichmentContext& context, const std::string& domain);
void ocr_clipboard_image(const EnrichmentContext& context, std::int64_t id, const std::filesystem::path& image);

// The page's preview values, taken as written (entities not decoded,
// nothing trimmed): the first <title>'s text; og:description; the image of
// og:image, else twitter:image, else itemprop=image, else #landingImage's
// src. Each selector looks at its first match only. None when the HTML
// cannot be parsed.
struct LinkPreview {
  std::string title, description, image;
  bool operator==(const LinkPreview&) const = default;
};
std::optional<LinkPreview> read_link_preview(std::string_view html);

}  // namespace clipboard
