#pragma once
// File documents: every file and folder the file index knows is one item
// document of kind "File" or "dir". This file holds the values such a
// document is made of (the name's spellings, the MIME type, the times, the
// executable flag), the names the crawls skip, and the two recipes:
//
//   crawl_file_document   one entry of a crawl's walk; no content (the
//                         deep-index pass adds it later)
//   build_file_document   the file watcher's recipe for one path: a file
//                         with its content extracted on the spot, a folder
//                         with the entries below it down to a depth that
//                         shrinks with the folder's own depth
//
// Values go into a document in a fixed order per recipe; stored values are
// read back in that order.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "files/content_extraction.h"
#include "items/items.h"
#include "platform/walker.h"
#include "sorvane/sorvane_fwd.h"

namespace files {

// The index's form of a name (items' name derivations hold it, since the
// other indexers share it).
using items::normalize_index_name;

// For a name of three or more words (split at whitespace): the phrases that
// start at its 2nd, 3rd, 4th and 5th word and still hold two words or more,
// joined by single blanks, each left out when it equals the whole name.
std::vector<std::string> name_suffix_phrases(std::string_view name);

// The last modification of what the path points to (links followed), in
// whole seconds since 1970; nothing when unreadable or before 1970.
std::optional<std::int64_t> file_modified_secs(const std::filesystem::path& path);

// The platform's type lookup by file name (tests give their own).
using MimeLookup = std::function<std::optional<std::string>(std::string_view path)>;

// The MIME type of a path, first answer wins: the marker "zip" for the
// archive extensions (zip, rar, tar, bz2, zst, gzip, zstd, 7z, gz, xz, any
// case); the platform's type for the name; a fixed table of common
// extensions; else nothing.
std::optional<std::string> mime_type_for_path(std::string_view path, const MimeLookup& platform_lookup);
std::optional<std::string> mime_type_for_path(std::string_view path);

// The extension: the text after the last "." of the file name, case kept;
// empty when there is none, when the only "." starts the name, or when it is
// not UTF-8.
std::string path_extension(std::string_view path);

// A file (links followed) with an execute bit. On an attached drive (below
// the volumes folder, after resolving the path) only the extensions sh, py,
// rb, pl, app, tool and command count, since drives of other systems often
// mark every file executable.
bool is_executable_path(const std::filesystem::path& path);

// Whether the path lies below the volumes folder, where attached drives are
// mounted (by its text, as given).
bool is_below_volumes_folder(const std::filesystem::path& path);

// The pattern of content-hashed build assets ('main.3f9a8c2b1d4e.js'),
// compiled once; a name in which it finds a match gets no document.
const RE2& hashed_asset_name_regex();
bool is_hashed_asset_name(std::string_view name);

// A minified or bundled script's name: with its last extension cut off
// (the whole name when it has none) it ends with ".min" (and is 4 bytes or
// longer), ".bundle", ".chunk" or ".prod".
bool is_minified_bundle_name(std::string_view name);

// Sets "executable" of a JSON record: true, false, or null when unknown.
void write_executable_key(nlohmann::json& record, std::optional<bool> executable);

// The name an entry's document gets: its file name (one trailing "/"
// ignored), or "File" when the path has none or it is not UTF-8.
std::string document_name_of(std::string_view path);

// The file name of the path's parent folder, when it has one in UTF-8.
std::optional<std::string> parent_folder_name(std::string_view path);

// The watcher walk's entry filter: false for a name beginning with ".",
// "tmp", "Library", "node_modules", and names ending with ".app", ".part",
// ".library", ".photoslibrary", ".musiclibrary", ".tvlibrary", ".lproj",
// ".download", ".crdownload" or ".localized" (case-sensitive).
bool watcher_walk_keeps(std::string_view name);

// What the recipes take from their surroundings; tests set each.
struct FileDocContext {
  // The current time in Unix seconds, for the usage level; nothing: now.
  std::optional<std::int64_t> now;
  MimeLookup mime_lookup;  // empty: the platform's
  Extractors extractors;   // the watcher recipe's content
  // The ignore file the watcher's folder walk registers; nothing: none.
  std::optional<std::filesystem::path> ignore_file;
};

// The context of the running program: the system clock, the platform's
// lookups and the application data's "vantrel_ignore.txt".
FileDocContext program_file_doc_context();

// The crawl recipe for one walk entry; `mime_type`, when given, receives
// the type it found (empty for none), so a crawl need not look it up twice.
// `own_metadata`, when given, is the entry's own metadata (links not
// followed) as the crawl already read it: for anything but a link it is
// what the recipe would read again, so it stands for that read.
sorvane::DefaultDocument crawl_file_document(const platform::WalkEntry& entry, const items::SearchFields& fields,
                                             const FileDocContext& context, std::string* mime_type = nullptr,
                                             const struct stat* own_metadata = nullptr);

// The watcher recipe for one path; the fields are looked up in `schema`.
// A folder's own document comes first; walk errors are skipped.
std::vector<sorvane::DefaultDocument> build_file_document(std::string_view path, const sorvane::Schema& schema,
                                                          const FileDocContext& context);

// The depth of the watcher's folder walk: 8 minus the path's components
// (the root counts as one), at least 1.
std::size_t watcher_walk_depth(std::string_view folder);

// The name fields that every file document is searched by but that are not
// stored (so a document rebuilt from its stored values lacks them), added
// as the crawl recipe adds them: name_exact, name_tokens (unless
// `with_tokens` is false, as the cloud folders' crawl does), name_length.
void add_unstored_name_fields(sorvane::DefaultDocument& doc, std::string_view name, const items::SearchFields& fields,
                              bool with_tokens);

}  // namespace files
