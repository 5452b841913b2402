/*
 * Adds the entries below one folder, to a bounded depth, to an index writer the caller provides.
 * The walk filters names, builds a document for an accepted entry and counts it against a limit;
 * unlike the tree crawl it neither locks nor commits, so both stay with the caller. Failures are
 * passed over in silence: a missing folder, an unreadable entry or absent search fields just mean
 * fewer or no documents.
 */
#include "files/folder_walker.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "items/items.h"
#include "sorvane/sorvane.h"

namespace files {
namespace {

// The first character's lower-case form (all of its characters).
std::string first_letter_of(std::string_view name) {
  if (name.empty()) return {};
  int32_t end = 0;
  UChar32 c = 0;
  // end moves past one whole code point: for "Éclair" it becomes 2, so both bytes of the letter
  // are lower-cased together.
  U8_NEXT(name.data(), end, static_cast<int32_t>(name.size()), c);
  return items::lower_cased(name.substr(0, static_cast<std::size_t>(end)));
}

std::int64_t walk_now_secs(const FileDocContext& context) {
  if (context.now) return *context.now;
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool walk_entry_filter(std::string_view name) {
  static constexpr std::string_view kEndings[] = {".app", ".library", ".photoslibrary", ".lproj", ".localized"};
  // Names that are not valid UTF-8 differ from their lossy form and are kept before the rules
  // below are tried.
  if (items::utf8_lossy(name) != name) return true;
  if (name == "tmp" || name == "node_modules") return false;
  return std::none_of(std::begin(kEndings), std::end(kEndings), [&](auto e) { return name.ends_with(e); });
}

sorvane::DefaultDocument folder_walk_document(const platform::WalkEntry& entry, const items::SearchFields& f,
                                              const FileDocContext& context) {
  const std::string path = items::utf8_lossy(entry.path);
  const std::string name = document_name_of(entry.path);
  const std::string_view kind = entry.is_dir() ? "dir" : "File";
  const auto lower = items::lower_cased(name);
  const auto last_modified = file_modified_secs(entry.path).value_or(0);
  // A path that is not valid UTF-8 gets an empty type: path then holds replacement characters and
  // no longer spells the file's real name.
  const auto mime =
      items::utf8_lossy(entry.path) != entry.path
          ? std::string()
          : (context.mime_lookup ? mime_type_for_path(path, context.mime_lookup) : mime_type_for_path(path))
                .value_or("");

  sorvane::DefaultDocument doc;
  doc.add_text(f.id, path);
  doc.add_text(f.name, name);
  doc.add_text(f.name_raw, lower);
  doc.add_i64(f.name_length, static_cast<std::int64_t>(name.size()));
  doc.add_text(f.name_tokens, items::normalize_name_words(items::fold_name_diacritics(name)));
  doc.add_text(f.name_exact, lower);
  doc.add_text(f.first_letter, first_letter_of(name));
  doc.add_text(f.extension, path_extension(entry.path));
  doc.add_text(f.path, path);
  doc.add_text(f.location, path);
  doc.add_i64(f.last_modified, last_modified);
  doc.add_text(f.kind, kind);
  doc.add_text(f.mime_type, mime);
  // An unreadable time enters the recency calculation as 0 seconds. The + 1 stores level 0 as 1.
  doc.add_i64(f.usage, items::recency_level(last_modified, kind, walk_now_secs(context)) + 1);
  doc.add_i64(f.executable, is_executable_path(entry.path) ? 1 : 0);
  if (auto parent = parent_folder_name(entry.path)) doc.add_text(f.parent_folder, *parent);
  const auto normalized = normalize_index_name(name);
  const auto strip = items::strip_non_alphanumeric(name);
  const auto fold = items::fold_name_diacritics(name);
  if (normalized != lower) doc.add_text(f.words, normalized);
  if (strip != lower) doc.add_text(f.words, strip);
  // Folded text is added only when it differs from the original name and from the stripped form,
  // which the line above has already dealt with.
  if (fold != name && fold != strip) doc.add_text(f.words, fold);
  for (const auto& suffix : items::name_word_suffixes(normalized)) doc.add_text(f.words, suffix);
  return doc;
}

void walk_folder_with_ignore(sorvane::IndexWriter& writer, const std::filesystem::path& folder,
                             const items::SearchFields& fields, const FileDocContext& context,
                             std::size_t max_documents) {
  std::error_code ec;
  // The error_code overload reports a missing folder as false instead of throwing.
  if (!std::filesystem::is_directory(folder, ec)) return;

  platform::WalkOptions options;
  options.max_depth = kFolderWalkDepth;
  if (context.ignore_file) options.custom_ignore_files = {*context.ignore_file};
  options.filter = [](const platform::WalkEntry& entry) { return walk_entry_filter(entry.file_name()); };

  std::size_t added = 0;
  platform::walk(folder, options, [&](platform::WalkItem&& item) {
    const auto* entry = std::get_if<platform::WalkEntry>(&item);
    // Depth 0 is the folder itself, which gets no document here.
    if (!entry || entry->depth == 0) return platform::WalkState::Continue;
    // Tested before adding, so a limit of 0 adds nothing; refused adds do not count.
    if (added >= max_documents) return platform::WalkState::Quit;
    if (writer.add_document(folder_walk_document(*entry, fields, context))) ++added;
    return platform::WalkState::Continue;
  });
}

void walk_folder_with_ignore(sorvane::IndexWriter& writer, const std::filesystem::path& folder) {
  const auto* fields = items::item_index_cells().search_fields();
  if (!fields) return;
  walk_folder_with_ignore(writer, folder, *fields, program_file_doc_context());
}

}  // namespace files
