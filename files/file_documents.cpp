/*
 * Turns file system paths into documents for the search index. A crawl passes each entry it finds
 * to crawl_file_document, while build_file_document takes one path: a file gives one document with
 * its extracted content, a folder gives one document per walked entry without content. Both routes
 * spell the name in several forms, then call facts_of for MIME type, times and mode and add_facts
 * to write them. The name, extension and MIME helpers are plain functions of their input and the
 * platform's lookups. The only lasting state is a few constant tables and one compiled pattern, so
 * no call has to come before another.
 */
#include "files/file_documents.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <ranges>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/content_type.h"
#include "platform/paths.h"
#include "sorvane/sorvane.h"

namespace fs = std::filesystem;

namespace files {
namespace {

constexpr std::string_view kIgnoreFileName = "vantrel_ignore.txt";

// The returned views point into `text`, so the caller must keep that text alive for as long as it
// uses the words.
std::vector<std::string_view> words_of(std::string_view text) {
  // Whitespace here is what items' word split takes: ASCII white space is
  // all that file names hold in practice, and name_word_suffixes (Unicode
  // White_Space) agrees on it.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const auto start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // After trailing white space the second loop takes nothing and i equals start; without this
    // test "a " would give "a" and an empty word.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Text passes only if the lossy conversion leaves it unchanged, so a single replaced byte is
// enough to fail it.
bool is_clean_utf8(std::string_view text) { return items::utf8_lossy(text) == text; }

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 can be where char is signed.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The text after the last "/" (one trailing "/" ignored).
std::string_view after_last_slash(std::string_view path) {
  // The size test keeps "/" itself whole; the text after its slash is then empty, and callers must
  // expect that.
  if (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The file name of a path as the standard library sees it: empty for "/",
// for a path ending in ".." and for an empty path.
std::string file_name_of(std::string_view path) {
  if (!path.empty() && !path.ends_with('/')) {
    // The common case, without building a path: the text after the last
    // "/" is what the library takes as the file name.
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == ".." || name == ".") return {};
    return std::string(name);
  }
  // Only paths that are empty or end in "/" get here. The library gives no file name for "a/b/",
  // so the retry drops one slash and finds "b". For "a//" one slash is still left, and the result
  // stays empty.
  auto name = fs::path(path).filename().string();
  if (name.empty() && path.size() > 1 && path.ends_with('/')) {
    name = fs::path(path.substr(0, path.size() - 1)).filename().string();
  }
  if (name == ".." || name == ".") return {};
  return name;
}

// A time set in the context replaces the clock, which makes the usage value repeatable for the
// same file.
std::int64_t now_secs(const FileDocContext& context) {
  if (context.now) return *context.now;
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string mime_or_empty(std::string_view path, const FileDocContext& context) {
  auto mime = context.mime_lookup ? mime_type_for_path(path, context.mime_lookup) : mime_type_for_path(path);
  return mime.value_or("");
}

// The values every recipe adds after the name's spellings: name, mime_type,
// path, location, last_modified, extension, kind, executable, usage.
struct Facts {
  std::string mime;
  // Seconds since 1970. It stays 0 when the stat fails, and earlier times are raised to 0.
  std::int64_t last_modified = 0;
  std::string extension;
  // 0 or 1, held as a number because the index field takes an i64.
  std::int64_t executable = 0;
  std::int64_t usage = 1;
};

// Declared ahead because facts_of calls it; the definition stands in the second unnamed namespace
// below, which is the same namespace within one source file.
bool is_executable_mode(const fs::path& path, mode_t mode);

// `known`, when given, is the result of the stat below, read before.
Facts facts_of(std::string_view path, std::string_view kind, const FileDocContext& context,
               const struct stat* known = nullptr) {
  Facts facts;
  facts.mime = mime_or_empty(path, context);
  // One stat gives both the modification time and the mode (links
  // followed, as file_modified_secs and is_executable_path do).
  const fs::path file(path);
  struct stat st {};
  // When neither `known` nor the stat gives a result, the document is still built, with time 0 and
  // not executable.
  if (known || ::stat(file.c_str(), &st) == 0) {
    if (known) st = *known;
    facts.last_modified = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_sec);
    facts.executable = is_executable_mode(file, st.st_mode) ? 1 : 0;
  }
  facts.extension = path_extension(path);
  // Must come after last_modified is set, since the level is worked out from it. Adding one shifts
  // the scale, so a level of 0 is stored as 1.
  facts.usage = items::recency_level(facts.last_modified, kind, now_secs(context)) + 1;
  return facts;
}

// The path is written to two fields, path and location, with the same text.
void add_facts(sorvane::DefaultDocument& doc, const items::SearchFields& f, std::string_view name,
               std::string_view path, std::string_view kind, const Facts& facts) {
  doc.add_text(f.name, name);
  doc.add_text(f.mime_type, facts.mime);
  doc.add_text(f.path, path);
  doc.add_text(f.location, path);
  doc.add_i64(f.last_modified, facts.last_modified);
  doc.add_text(f.extension, facts.extension);
  doc.add_text(f.kind, kind);
  doc.add_i64(f.executable, facts.executable);
  doc.add_i64(f.usage, facts.usage);
}

// Step 1 of the watcher recipe, for the path itself or an entry of its walk:
// `name` is the name value, `spelled` the text the spellings come from.
sorvane::DefaultDocument watcher_document(std::string_view path, std::string_view name, std::string_view spelled,
                                          std::string_view kind, const items::SearchFields& f,
                                          const FileDocContext& context) {
  const auto lower = items::lower_cased(spelled);
  const auto fold = items::fold_name_diacritics(spelled);
  // This and the next value start from the folded spelling, while crawl_file_document passes the
  // unfolded name to the same two functions. An accented name can therefore get different values
  // from the two recipes.
  const auto strip_of_fold = items::strip_non_alphanumeric(fold);
  const auto normalize_of_fold = normalize_index_name(fold);

  sorvane::DefaultDocument doc;
  doc.add_text(f.name_raw, lower);
  doc.add_text(f.name_raw, strip_of_fold);
  doc.add_text(f.name_raw, fold);
  doc.add_text(f.name_tokens, items::normalize_name_words(fold));
  // The length counts bytes, not characters: an "é" stored as two bytes makes "é.txt" 6 long. It
  // is taken from `spelled`, which may differ from `name`.
  doc.add_i64(f.name_length, static_cast<std::int64_t>(spelled.size()));
  add_facts(doc, f, name, path, kind, facts_of(path, kind, context));
  if (auto parent = parent_folder_name(path)) doc.add_text(f.parent_folder, *parent);
  // name_raw already holds the lower-cased spelling, so a variant goes into words only if it
  // differs from that. The suffixes are added without this test.
  if (normalize_of_fold != lower) doc.add_text(f.words, normalize_of_fold);
  if (strip_of_fold != lower) doc.add_text(f.words, strip_of_fold);
  for (const auto& suffix : items::name_word_suffixes(normalize_of_fold)) doc.add_text(f.words, suffix);
  if (fold != lower && fold != strip_of_fold) doc.add_text(f.words, fold);
  return doc;
}

// Step 2 of the watcher recipe: the content of a file, by its MIME type.
void add_content(sorvane::DefaultDocument& doc, const std::string& path, std::string_view mime,
                 const items::SearchFields& f, const Extractors& extractors) {
  const auto kind = extraction_kind(mime);
  if (kind.empty()) return;
  // Any kind other than "text" and "pdf" goes to the image extractor, so a new kind returned by
  // extraction_kind needs its own branch here.
  Extraction text = kind == "text"  ? extractors.text(path)
                    : kind == "pdf" ? extractors.pdf(path)
                                    : extractors.image(path);
  // A failed extraction is logged and otherwise ignored: the document keeps its name and facts and
  // can still be found by them.
  if (!text) {
    std::cerr << "[index] " << path << " -> " << text.error() << "\n";
    return;
  }
  doc.add_text(f.content, *text);
  doc.add_text(f.content_exact, *text);
  // The preview field is filled only for text that came out of a PDF or an image; plain text files
  // get the two content fields alone.
  if (kind != "text") doc.add_text(f.content_preview, *text);
}

// Keys are lower case without the dot, so callers must lower the extension before the lookup. The
// views point at string literals and stay valid for the whole run, and the map is built once, on
// the first call.
const std::unordered_map<std::string_view, std::string_view>& extension_table() {
  static const std::unordered_map<std::string_view, std::string_view> table = {
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"md", "text/markdown"},
      {"markdown", "text/markdown"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"webp", "image/webp"},
      {"heic", "image/heic"},
      {"heif", "image/heif"},
      {"avif", "image/avif"},
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"mov", "video/quicktime"},
      {"avi", "video/x-msvideo"},
      {"mkv", "video/x-matroska"},
      {"wmv", "video/x-ms-wmv"},
      {"flv", "video/x-flv"},
      {"ogv", "video/ogg"},
      {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"aac", "audio/aac"},
      {"m4a", "audio/mp4"},
      {"wma", "audio/x-ms-wma"},
      {"flac", "audio/flac"},
      {"aif", "audio/aiff"},
      {"aiff", "audio/aiff"},
      {"opus", "audio/opus"},
      {"mid", "audio/midi"},
      {"midi", "audio/midi"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"eot", "application/vnd.ms-fontobject"},
      {"txt", "text/plain"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"css", "text/css"},
      {"csv", "text/csv"},
      {"xml", "application/xml"},
      {"rtf", "application/rtf"},
      {"yml", "application/x-yaml"},
      {"yaml", "application/x-yaml"},
      {"pdf", "application/pdf"},
      {"json", "application/json"},
      {"toml", "application/toml"},
  };
  return table;
}

}  // namespace

// Drops one to four leading words and joins the rest with single spaces, keeping at least two
// words in each phrase. "a b c d" gives "b c d" and "c d"; a start of 3 would leave one word, so
// the loop ends there.
std::vector<std::string> name_suffix_phrases(std::string_view name) {
  const auto words = words_of(name);
  std::vector<std::string> phrases;
  // Besides saving work, this protects the unsigned subtraction in the loop: with no words, 0 - 1
  // would wrap to a huge count and pass the test.
  if (words.size() < 3) return phrases;
  std::string whole;
  for (std::size_t start = 1; start <= 4 && words.size() - start >= 2; ++start) {
    std::string phrase;
    for (std::size_t i = start; i < words.size(); ++i) {
      if (i > start) phrase += ' ';
      phrase += words[i];
    }
    if (phrase != name) phrases.push_back(std::move(phrase));
  }
  return phrases;
}

// Links are followed. A time before 1970 gives no value here, whereas facts_of records it as 0.
std::optional<std::int64_t> file_modified_secs(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

std::string path_extension(std::string_view path) {
  const auto name = file_name_of(path);
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".profile" gives nothing, while
  // "a.tar.gz" gives "gz". The letter case is kept, so callers that compare must lower it first.
  if (dot == std::string::npos || dot == 0) return {};
  auto extension = name.substr(dot + 1);
  return is_clean_utf8(extension) ? extension : std::string();
}

std::optional<std::string> mime_type_for_path(std::string_view path, const MimeLookup& platform_lookup) {
  static constexpr std::string_view kArchives[] = {"zip", "rar", "tar", "bz2", "zst", "gzip", "zstd", "7z", "gz", "xz"};
  const auto extension = ascii_lower(path_extension(path));
  // Archives are settled before the platform is asked, and the answer is the bare word "zip", not
  // a type with a slash. "A.TAR" is lowered to "tar" and gives "zip" too.
  if (std::find(std::begin(kArchives), std::end(kArchives), extension) != std::end(kArchives)) return "zip";
  if (platform_lookup) {
    // The platform's answer wins over the built-in table, which serves only names the platform
    // does not know.
    if (auto mime = platform_lookup(path)) return mime;
  }
  const auto& table = extension_table();
  if (auto it = table.find(extension); it != table.end()) return std::string(it->second);
  return std::nullopt;
}

std::optional<std::string> mime_type_for_path(std::string_view path) {
  return mime_type_for_path(path, platform::mime_type_from_name);
}

namespace {

// Whether the file at `path`, of the given mode (its stat's), counts as
// executable.
bool is_executable_mode(const fs::path& path, mode_t mode) {
  // One execute bit, for owner, group or others, is enough. Folders are left out because on them
  // the same bits mean permission to enter.
  if ((mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 || S_ISDIR(mode)) return false;
  std::error_code ec;
  // Links are resolved first, so a link in the home folder that leads to a mounted volume is
  // judged by where the file really is.
  const auto canonical = fs::canonical(path, ec);
  // Outside the volumes folder, or when the real path cannot be found or is not valid UTF-8, the
  // execute bit alone decides.
  if (ec || !is_clean_utf8(canonical.string()) || !is_below_volumes_folder(canonical)) return true;
  static constexpr std::string_view kScripts[] = {"sh", "py", "rb", "pl", "app", "tool", "command"};
  // On a volume the name must also carry one of these extensions. It is read from the path as
  // given, not the resolved one: a link "run" to "run.sh" has no extension and does not count.
  const auto extension = ascii_lower(path_extension(path.string()));
  return !extension.empty() && std::find(std::begin(kScripts), std::end(kScripts), extension) != std::end(kScripts);
}

}  // namespace

bool is_executable_path(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && is_executable_mode(path, st.st_mode);
}

// Compares text only, so links and ".." must be resolved by the caller. The result is false for
// every path when the platform has no volumes folder.
bool is_below_volumes_folder(const fs::path& path) {
  auto volumes = platform::paths().volumes_dir();
  if (!volumes) return false;
  auto prefix = volumes->string();
  // The closing slash keeps a sibling whose name merely starts the same from matching; the volumes
  // folder itself does not match either.
  if (!prefix.ends_with('/')) prefix += '/';
  return path.string().starts_with(prefix);
}

// Looks for a "-", "." or "_", at least 12 lower-case hex digits, a listed extension and perhaps
// one more ending, all at the end of the name. "app-0123456789ab.js.map" matches; "app-abc123.js"
// has only 6 digits and does not. The pattern is compiled once, and matching does not change it.
const RE2& hashed_asset_name_regex() {
  static const RE2 pattern(
      R"([-.\_][0-9a-f]{12,}\.(js|css|mjs|cjs|ts|tsx|jsx|scss|sass|less|html?|json|xml|svg|woff2?|ttf|eot|otf|ico|png|jpg|jpeg|gif|webp|avif)(\.(gz|br|zst|map))?$)");
  return pattern;
}

bool is_hashed_asset_name(std::string_view name) { return RE2::PartialMatch(name, hashed_asset_name_regex()); }

// Removes the last extension and tests how the rest ends. "app.min.js" leaves "app.min" and
// counts; "app.min.js.map" leaves "app.min.js" and does not, nor does "app.min", which leaves
// "app". Case matters.
bool is_minified_bundle_name(std::string_view name) {
  const auto dot = name.rfind('.');
  const auto stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  return (stem.size() >= 4 && stem.ends_with(".min")) || stem.ends_with(".bundle") || stem.ends_with(".chunk") ||
         stem.ends_with(".prod");
}

// The key is written in every case, with null for unknown, so a reader can tell "not known" from
// "not executable".
void write_executable_key(nlohmann::json& record, std::optional<bool> executable) {
  record["executable"] = executable ? nlohmann::json(*executable) : nlohmann::json(nullptr);
}

// Looks at one name, not a path. The first list needs the whole name to match, the second only its
// end: "tmp" is dropped but "tmp2" is kept. Both tests heed letter case.
bool watcher_walk_keeps(std::string_view name) {
  static constexpr std::string_view kNames[] = {"tmp", "Library", "node_modules"};
  static constexpr std::string_view kEndings[] = {".app",          ".part",      ".library", ".photoslibrary",
                                                  ".musiclibrary", ".tvlibrary", ".lproj",   ".download",
                                                  ".crdownload",   ".localized"};
  if (name.starts_with('.')) return false;
  if (std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames)) return false;
  return std::none_of(std::begin(kEndings), std::end(kEndings), [&](auto e) { return name.ends_with(e); });
}

std::optional<std::string> parent_folder_name(std::string_view path) {
  // Paths directly under "/", paths ending in "/" and paths with doubled slashes are left to the
  // library below, as cutting at slashes would find an empty or wrong parent there.
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos && slash > 0 && !path.ends_with('/') &&
                                          path.find("//") == std::string_view::npos) {
    // The common case, without building paths: the parent is the text
    // before the last "/", its name the text after the "/" before that.
    const auto parent = path.substr(0, slash);
    const auto before = parent.rfind('/');
    // For "/home/docs/a.txt" the parent is "/home/docs" and the name "docs".
    const auto name = before == std::string_view::npos ? parent : parent.substr(before + 1);
    if (name.empty() || name == ".." || !is_clean_utf8(name)) return std::nullopt;
    return std::string(name);
  }
  auto parent = fs::path(path).parent_path();
  // The library takes "/a/b" as the parent of "/a/b/", which would name the folder itself; with
  // the slash removed the parent is "/a".
  if (path.ends_with('/') && path.size() > 1) parent = fs::path(path.substr(0, path.size() - 1)).parent_path();
  auto name = parent.filename().string();
  if (name.empty() || name == ".." || !is_clean_utf8(name)) return std::nullopt;
  return name;
}

// Gives "File" when there is no usable name, as for "/", a path ending in ".." or a name that is
// not valid UTF-8, so the result is never empty.
std::string document_name_of(std::string_view path) {
  auto name = file_name_of(path);
  return name.empty() || !is_clean_utf8(name) ? std::string("File") : name;
}

// Sets only the ignore file and leaves the other members at their defaults. If the path cannot be
// resolved, ignore_file stays unset and walks run without it.
FileDocContext program_file_doc_context() {
  FileDocContext context;
  if (auto path = platform::paths().resolve(platform::Folder::AppData, kIgnoreFileName)) context.ignore_file = *path;
  return context;
}

// Writes the same name_exact, name_tokens and name_length values as crawl_file_document does for
// this name, so a change to one must be made in the other.
void add_unstored_name_fields(sorvane::DefaultDocument& doc, std::string_view name, const items::SearchFields& f,
                              bool with_tokens) {
  doc.add_text(f.name_exact, items::lower_cased(name));
  if (with_tokens) doc.add_text(f.name_tokens, items::normalize_name_words(items::fold_name_diacritics(name)));
  doc.add_i64(f.name_length, static_cast<std::int64_t>(name.size()));
}

// Builds the crawl's document for one entry, without content. Unlike the watcher recipe it also
// writes name_exact. `mime_type` and `own_metadata` may both be null.
sorvane::DefaultDocument crawl_file_document(const platform::WalkEntry& entry, const items::SearchFields& f,
                                             const FileDocContext& context, std::string* mime_type,
                                             const struct stat* own_metadata) {
  auto raw_name = file_name_of(entry.path);
  // A name that is not valid UTF-8 becomes "File" here, while build_file_document indexes its
  // lossy text.
  const std::string name = raw_name.empty() || !is_clean_utf8(raw_name) ? "File" : std::move(raw_name);
  std::string path = items::utf8_lossy(entry.path);
  if (path.size() > 1 && path.ends_with('/')) path.pop_back();
  const std::string_view kind = entry.is_dir() ? "dir" : "File";

  const auto lower = items::lower_cased(name);
  const auto strip = items::strip_non_alphanumeric(name);
  const auto fold = items::fold_name_diacritics(name);
  const auto normalize = normalize_index_name(name);

  sorvane::DefaultDocument doc;
  doc.add_text(f.name_exact, lower);
  doc.add_text(f.name_raw, lower);
  doc.add_text(f.name_tokens, items::normalize_name_words(fold));
  doc.add_i64(f.name_length, static_cast<std::int64_t>(name.size()));
  doc.add_text(f.name_raw, strip);
  doc.add_text(f.name_raw, fold);
  // The entry's own metadata is what a stat of `path` reads, unless it is a
  // link (followed by the stat) or the path's text was changed above.
  const bool own_is_followed = own_metadata && !S_ISLNK(own_metadata->st_mode) && path == entry.path;
  const auto facts = facts_of(path, kind, context, own_is_followed ? own_metadata : nullptr);
  // Hands the type found by facts_of to the caller, which saves a second lookup.
  if (mime_type) *mime_type = facts.mime;
  add_facts(doc, f, name, path, kind, facts);
  if (normalize != lower) doc.add_text(f.words, normalize);
  // The same tests as in the watcher recipe: strip is by now either in words or equal to lower, so
  // fold is compared with both to avoid a repeat.
  if (strip != lower) doc.add_text(f.words, strip);
  if (fold != lower && fold != strip) doc.add_text(f.words, fold);
  for (const auto& suffix : items::name_word_suffixes(normalize)) doc.add_text(f.words, suffix);
  if (auto parent = parent_folder_name(path)) doc.add_text(f.parent_folder, *parent);
  return doc;
}

// Sets how deep a walk goes so that the folder's components and the walk's depth add up to 8.
// "/home/docs" counts 3 with the root and gets 5.
std::size_t watcher_walk_depth(std::string_view folder) {
  // The root is one component; every non-empty text between slashes is one
  // more.
  std::size_t components = folder.starts_with('/') ? 1 : 0;
  for (const auto& part : std::views::split(folder, '/')) {
    if (!std::string_view(part.begin(), part.end()).empty()) ++components;
  }
  // From 7 components on the depth stays at 1. The test also keeps the unsigned subtraction from
  // wrapping once there are more than 8.
  return components >= 7 ? 1 : 8 - components;
}

std::vector<sorvane::DefaultDocument> build_file_document(std::string_view path, const sorvane::Schema& schema,
                                                          const FileDocContext& context) {
  const auto fields = items::resolve_search_fields(schema);
  std::vector<sorvane::DefaultDocument> docs;
  std::error_code ec;
  // The error code form does not throw: a path that is gone counts as not a folder and is handled
  // as a file with time 0. Links are followed, so a link to a folder is walked.
  if (!fs::is_directory(fs::path(path), ec)) {
    const auto name = items::utf8_lossy(file_name_of(path));
    const auto spelled = items::utf8_lossy(after_last_slash(path));
    auto doc = watcher_document(path, name, spelled, "File", fields, context);
    // The MIME type is looked up again because watcher_document puts it in the document but does
    // not return it.
    add_content(doc, std::string(path), mime_or_empty(path, context), fields, context.extractors);
    docs.push_back(std::move(doc));
    return docs;
  }

  platform::WalkOptions options;
  options.max_depth = watcher_walk_depth(path);
  options.filter = [](const platform::WalkEntry& entry) {
    return watcher_walk_keeps(items::utf8_lossy(entry.file_name()));
  };
  // A new folder inside an ignored tree must not bring its files in: the
  // walk applies the ignore file as the crawls do.
  if (context.ignore_file) options.custom_ignore_files.push_back(*context.ignore_file);
  // The callback appends to `docs` without a lock, so it relies on being called by one thread at a
  // time.
  platform::walk(fs::path(path), options, [&](platform::WalkItem&& item) {
    const auto* entry = std::get_if<platform::WalkEntry>(&item);
    // An item that holds no entry is passed over and the walk goes on, so it costs no other
    // document.
    if (!entry) return platform::WalkState::Continue;
    auto spelled = items::utf8_lossy(after_last_slash(entry->path));
    if (spelled.empty()) spelled = "File";
    struct stat st {};
    // lstat does not follow links, so a link to a folder found during the walk is recorded as
    // "File", as is an entry that has vanished since it was listed.
    const bool is_dir = ::lstat(entry->path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    docs.push_back(watcher_document(entry->path, spelled, spelled, is_dir ? "dir" : "File", fields, context));
    return platform::WalkState::Continue;
  });
  return docs;
}

}  // namespace files
