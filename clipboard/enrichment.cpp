/*
 * Adds details to history rows: the title, description and picture of a copied link, the favicon
 * address of a site, and the text read from an image. Each job gets a row id, does its slow work
 * in child processes or a web request, and only then takes the database connection for a single
 * UPDATE, so the connection's lock is not held during the wait. A job that obtains nothing to
 * store returns with the row as it was. The link job runs curl twice, headers first and the page
 * only if it is HTML, and has gumbo parse the result.
 */
#include "clipboard/enrichment.h"

#include <gumbo.h>

#include <iostream>
#include <memory>

#include "clipboard/clipboard.h"
#include "clipboard/url.h"
#include "platform/image_info.h"
#include "platform/process.h"
#include "runtime/context_streams.h"
#include "runtime/percent_encoding.h"
#include "runtime/required.h"
#include "sorvane-common/debug_text.h"
#include "sorvane-common/json.h"

namespace fs = std::filesystem;

namespace clipboard {
namespace {

// The "=" makes the list the whole permitted set instead of an addition to curl's defaults. Both
// users of these options pass -L, so the second pair is needed to hold redirect targets to the
// same two protocols.
constexpr std::string_view kProtoOptions[] = {"--proto", "=http,https", "--proto-redir", "=http,https"};

// The returned pointer keeps the connection open for the caller even if the cell is given another
// one meanwhile. It can be empty, which update_row checks.
std::shared_ptr<mdb::SharedConnection> enrichment_connection(const EnrichmentContext& c) {
  return runtime::required(c.db, "db").get();
}

bool is_http_address(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again: "a" to "aa" turns "aba" into "aabaa" and stops. An empty `from` would be found
// at each position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// "Some(<code>)", or "None" when a signal ended curl.
std::string exit_code_text(const platform::ExitStatus& status) {
  return status.code ? "Some(" + std::to_string(*status.code) + ")" : "None";
}

// Follows at most 5 redirects and gives up after 10 seconds in all; -sS drops the progress display
// but keeps error messages. With `head` the response headers are what curl writes to its output,
// which content_type_of then reads.
platform::Command curl_fetch(const EnrichmentContext& c, const std::string& url, bool head) {
  platform::Command command{
      c.curl, {"-sS", "-L", "--max-redirs", "5", "--max-time", "10", "-A", std::string(kPreviewUserAgent)}};
  if (head) command.args.emplace_back("-I");
  command.args.insert(command.args.end(), std::begin(kProtoOptions), std::end(kProtoOptions));
  command.args.insert(command.args.end(), {"--url", url});
  return command;
}

// The value of the first content-type line, trimmed; empty when none.
std::string content_type_of(std::string_view headers) {
  while (!headers.empty()) {
    const std::size_t end = headers.find('\n');
    std::string_view line = headers.substr(0, end);
    // A last line without a newline empties `headers`, which ends the loop.
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // 13 is the length of "content-type:"; a shorter line is simply taken whole. Header names may
    // come in any case, so this copy is lowered, while the value is cut from the original line and
    // keeps its case.
    std::string lower(line.substr(0, 13));
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower != "content-type:") continue;
    std::string_view value = line.substr(line.find(':') + 1);
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos) return "";
    // For " text/html " first is 1 and the last non-blank is 9, so 9 characters are kept.
    value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
    return std::string(value);
  }
  return "";
}

// Runs one UPDATE of the history under the connection's lock.
template <class Bind>
void update_row(const EnrichmentContext& c, std::string_view sql, std::ostream& log, std::string_view prepare_failed,
                std::string_view run_failed, Bind&& bind) {
  // Without a connection the update is dropped silently. `statement` is declared after `db` and
  // therefore destroyed before the lock is released. A row deleted in the meantime is no error to
  // SQLite: the UPDATE just matches nothing.
  auto shared = enrichment_connection(c);
  if (!shared) return;
  auto db = shared->lock();
  auto statement = db->prepare(sql);
  if (!statement) {
    log << prepare_failed << statement.error().message << std::endl;
    return;
  }
  bind(*statement);
  if (auto ran = statement->run(); !ran) log << run_failed << ran.error().message << std::endl;
}

// The raw text of an attribute as written in the page, quotes removed.
std::optional<std::string> raw_attribute(const GumboElement& element, const char* name) {
  // gumbo's original_value is a slice of the page itself, so entities stay undecoded:
  // content="a&amp;b" gives a&amp;b. The result is copied because the slice depends on the page's
  // buffer.
  const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
  if (!attribute) return std::nullopt;
  std::string_view raw(attribute->original_value.data, attribute->original_value.length);
  // The size is tested first because front() and back() need a character, and a lone quote is not
  // a pair.
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
    raw = raw.substr(1, raw.size() - 2);
  }
  return std::string(raw);
}

// The first element in document order for which `match` holds.
template <class Match>
const GumboElement* first_element(const GumboNode* node, const Match& match) {
  // Node contents share a union, so the type decides which member may be read. Text and comment
  // nodes have no children to search, and the document node is searched through but never handed
  // to `match`.
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE && node->type != GUMBO_NODE_DOCUMENT) {
    return nullptr;
  }
  if (node->type != GUMBO_NODE_DOCUMENT && match(node->v.element)) return &node->v.element;
  const GumboVector& children =
      node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    if (auto* found = first_element(static_cast<const GumboNode*>(children.data[i]), match)) return found;
  }
  return nullptr;
}

// The lambda copies the two pointers, not the strings, so both must outlive it; the callers here
// pass literals. The comparison uses the decoded value and must match exactly, case included.
auto tag_with(GumboTag tag, const char* attribute, const char* value) {
  return [=](const GumboElement& element) {
    if (element.tag != tag) return false;
    const GumboAttribute* found = gumbo_get_attribute(&element.attributes, attribute);
    return found && std::string_view(found->value) == value;
  };
}

}  // namespace

// Gives nullopt only when the parser returns no output. A missing part is an empty string, and it
// is fetch_link_preview that turns away a page without a title. `html` must stay alive throughout,
// since the parsed nodes point into it.
std::optional<LinkPreview> read_link_preview(std::string_view html) {
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
      [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  if (!output) return std::nullopt;
  const GumboNode* root = output->document;
  LinkPreview preview;

  // Joins the text directly below the first title element, as written in the page and without
  // decoding entities.
  if (const auto* title = first_element(root, [](const GumboElement& e) { return e.tag == GUMBO_TAG_TITLE; })) {
    for (unsigned i = 0; i < title->children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(title->children.data[i]);
      if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) {
        preview.title.append(child->v.text.original_text.data, child->v.text.original_text.length);
      }
    }
  }
  if (const auto* meta = first_element(root, tag_with(GUMBO_TAG_META, "property", "og:description"))) {
    preview.description = raw_attribute(*meta, "content").value_or("");
  }
  std::optional<std::string> image;
  // Tried in this order. A tag without a content attribute passes the search on to the next pair,
  // while one with content="" ends it with an empty picture.
  for (auto [attribute, value] :
       {std::pair{"property", "og:image"}, std::pair{"name", "twitter:image"}, std::pair{"itemprop", "image"}}) {
    if (const auto* meta = first_element(root, tag_with(GUMBO_TAG_META, attribute, value))) {
      image = raw_attribute(*meta, "content");
      if (image) break;
    }
  }
  if (!image) {
    const auto* landing = first_element(root, [](const GumboElement& e) {
      const GumboAttribute* id = gumbo_get_attribute(&e.attributes, "id");
      return id && std::string_view(id->value) == "landingImage";
    });
    if (landing) image = raw_attribute(*landing, "src");
  }
  preview.image = image.value_or("");
  return preview;
}

void fetch_link_preview(const EnrichmentContext& c, std::int64_t id, const std::string& copied) {
  std::ostream& out = runtime::out_of(c);
  std::string text = copied;
  const SocialSite& site = c.social_site;
  if (text.starts_with(site.bare) || text.starts_with(site.www)) {
    // The "www." form first: the bare address is a part of it.
    replace_all(text, site.www, site.old_style);
    replace_all(text, site.bare, site.old_style);
  }
  // Checked after the rewriting, so the text that is checked is the one curl receives.
  if (!parse_url(text)) {
    out << "Failed to parse URL " << text << " -- not an absolute URL" << std::endl;
    return;
  }
  auto head = platform::run_program(curl_fetch(c, text, true));
  if (!head) {
    out << "Failed to spawn curl HEAD for URL " << text << " -- " << head.error() << std::endl;
    return;
  }
  // This reports curl's own failures: running out of the 10 seconds logs "Some(28)", too many
  // redirects "Some(47)". Without --fail, an HTTP status such as 404 does not change the exit
  // code.
  if (!head->status.success()) {
    out << "Failed HEAD for URL " << text << " -- curl exit code: " << exit_code_text(head->status) << std::endl;
    return;
  }
  if (!sorvane::is_valid_utf8(head->out)) {
    out << "Failed to decode HEAD response for URL " << text << " -- invalid utf-8 sequence" << std::endl;
    return;
  }
  const std::string type = content_type_of(head->out);
  // A substring test, because the value may carry parameters: "text/html; charset=utf-8" passes.
  // Another type, or none, is an ordinary outcome and ends the job without a message.
  if (type.find("text/html") == std::string::npos) return;

  auto get = platform::run_program(curl_fetch(c, text, false));
  if (!get) {
    out << "Failed to spawn curl GET for URL " << text << " -- " << get.error() << std::endl;
    return;
  }
  if (!get->status.success()) {
    out << "Failed GET for URL " << text << " -- curl exit code: " << exit_code_text(get->status) << std::endl;
    return;
  }
  // Nothing is converted, so a page with accented letters in Latin-1 ends here.
  if (!sorvane::is_valid_utf8(get->out)) {
    out << "Failed to read body for URL " << text << " -- stream did not contain valid UTF-8" << std::endl;
    return;
  }
  if (get->out.empty()) return;
  auto preview = read_link_preview(get->out);
  if (!preview) {
    out << "Failed to parse HTML -- the parser gave no document" << std::endl;
    return;
  }
  // Without a title nothing is stored, not even a description or picture that was found, and
  // link_resolved keeps its value.
  if (preview->title.empty()) {
    out << "NO_TITLE_ERR" << std::endl;
    return;
  }
  // link_resolved is set in the same statement as the texts, so the row cannot be marked without
  // them.
  update_row(c, "UPDATE ClipboardItems SET og_title = ?, og_desc = ?, og_image = ?, link_resolved = 1 WHERE id = ?",
             out, "Failed to prepare metadata update statement -- ", "Failed to execute metadata update -- ",
             [&](mdb::Statement& s) {
               (void)s.bind_text(1, preview->title);
               (void)s.bind_text(2, preview->description);
               (void)s.bind_text(3, preview->image);
               (void)s.bind_int(4, id);
             });
}

// Returns the address of the first icon the service lists. A failed request or an empty reply is
// logged; a reply without a usable icon gives nullopt silently.
std::optional<std::string> get_favicon_from_domain_v2(const EnrichmentContext& c, const std::string& domain) {
  // Encoded, so that a "[" of an IPv6 origin or a "&" stays in the value.
  const runtime::CurlRequest request{c.favicon_service + "allicons.json?url=" + runtime::percent_encode(domain),
                                     std::string(kFaviconUserAgent)};
  const runtime::CurlReply reply = c.request(request);
  std::ostream& err = runtime::err_of(c);
  if (reply.success) {
    if (!reply.data) {
      err << "GET_FAVICON_FROM_DOMAIN_V2_ERR: empty response data" << std::endl;
      return std::nullopt;
    }
    const nlohmann::json& body = *reply.data;
    // The order matters: a const json may only be indexed with a key it has, and element 0 needs a
    // non-empty array.
    if (!body.is_object() || !body.contains("icons") || !body["icons"].is_array() || body["icons"].empty()) {
      return std::nullopt;
    }
    const nlohmann::json& first = body["icons"][0];
    if (!first.is_object() || !first.contains("url") || !first["url"].is_string()) return std::nullopt;
    return first["url"].get<std::string>();
  }
  err << "GET_FAVICON_FROM_DOMAIN_V2_ERR (non-200): status=" << reply.status << std::endl;
  if (reply.data)
    err << "GET_FAVICON_FROM_DOMAIN_V2_ERR_BODY: " << sorvane::write_json_compact(*reply.data) << std::endl;
  return std::nullopt;
}

// Without a service the context's default one is asked.
std::optional<std::string> get_favicon_from_domain_v2(const std::string& origin,
                                                      const std::optional<std::string>& service) {
  EnrichmentContext context;
  if (service) context.favicon_service = *service;
  return get_favicon_from_domain_v2(context, origin);
}

// A localhost origin with a port stops here, before any request, and its row is not updated.
void download_clipboard_favicon(const EnrichmentContext& c, std::int64_t id, const std::string& domain) {
  if (domain.starts_with("http://localhost:")) return;
  const auto icon = get_favicon_from_domain_v2(c, domain);
  if (!icon) return;

  std::string name = domain;
  replace_all(name, "http://", "");
  replace_all(name, "https://", "");
  replace_all(name, "www.", "");
  const fs::path file = c.icons_dir / (name + ".png");
  std::error_code ec;
  // A name that would leave the icons folder is not written at all.
  const bool plain_name = !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
  // An icon already in the folder is not fetched again, so entries from one site share a file.
  if (plain_name && !fs::exists(file, ec) && is_http_address(*icon)) {
    // Another site's address: bounded in time and size, and kept only when
    // it is an image.
    const fs::path partial = c.icons_dir / (name + ".png.part");
    platform::Command command{c.curl, {"-sS", "-L", "--max-time", "10", "--max-filesize", "1M"}};
    command.args.insert(command.args.end(), std::begin(kProtoOptions), std::end(kProtoOptions));
    command.args.insert(command.args.end(), {"-o", partial.string(), "--url", *icon});
    auto ran = platform::run_program(command);
    if (ran && ran->status.success() && platform::decodes_as_image(partial)) {
      fs::rename(partial, file, ec);
    }
    // Clears what a failed or rejected download left behind; after a successful rename there is
    // nothing to remove. The error code keeps either call from throwing.
    fs::remove(partial, ec);
  }
  // Stores the icon's address, not the file's path, and does so even when the download was skipped
  // or failed.
  update_row(c, "UPDATE ClipboardItems SET favicon = ? WHERE id = ?", runtime::out_of(c),
             "Failed to prepare favicon update statement -- ", "Failed to execute favicon update -- ",
             [&](mdb::Statement& s) {
               (void)s.bind_text(1, *icon);
               (void)s.bind_int(2, id);
             });
}

void ocr_clipboard_image(const EnrichmentContext& c, std::int64_t id, const fs::path& image) {
  auto ran = platform::run_program({c.textscan.string(), {image.string(), std::string(kTextscanCallerWord)}});
  if (!ran) return;
  if (!ran->status.success()) {
    runtime::out_of(c) << "OCR_ERR_" << id << std::endl;
    return;
  }
  // Unlike a fetched page, output that is not valid UTF-8 does not end the job.
  std::string text = sorvane::lossy_utf8(ran->out);
  // Each line break becomes one space, so "a\r\nb" gets two. Working byte by byte cannot damage
  // other characters, because UTF-8 uses no bytes below 0x80 inside a longer sequence.
  for (char& ch : text) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  // No output leaves ocr_text as it was.
  if (text.empty()) return;
  update_row(c, "UPDATE ClipboardItems SET ocr_text = ? WHERE id = ?", runtime::err_of(c),
             "Failed to prepare UPDATE statement: ", "OCR_ERR_B -- ", [&](mdb::Statement& s) {
               (void)s.bind_text(1, text);
               (void)s.bind_int(2, id);
             });
}

}  // namespace clipboard
