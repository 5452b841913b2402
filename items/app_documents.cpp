/*
 * Turns application records into search documents, which are ordered lists of field and value
 * pairs where a field may occur more than once. Each builder writes its own head of fields, then
 * passes the document to two shared helpers, name parts first and localized names last. A list of
 * records goes straight into a writer that the caller commits, while a single bundle is read from
 * its path and its document is returned. Values keep the order in which they are added, so moving
 * a line changes the document.
 */
#include "items/app_documents.h"

#include <cstdint>

#include "items/app_entries.h"
#include "items/localized_names.h"
#include "items/name_derivations.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

constexpr const char* kApplicationKind = "Application";
// Compared with the record's label byte for byte, so another casing of the same words gets the
// lower usage of 5.
constexpr const char* kInstalledLabel = "Installed MacOS App";

// The values both builders add after their own head, in this order: the
// word suffixes, the camel-case pieces after the first, the capital runs.
void add_name_parts(sorvane::DefaultDocument& doc, const SearchFields& f, const std::string& name,
                    const std::string& lower) {
  for (const auto& suffix : name_word_suffixes(lower)) doc.add_text(f.words, suffix);
  const auto pieces = split_camel_case(name);
  // Starts at 1 because the whole lower-cased name is already in name_raw. "PhotoBooth" adds
  // "booth" here, and a name with one piece or none adds nothing.
  for (std::size_t i = 1; i < pieces.size(); ++i) doc.add_text(f.name_raw, lower_cased(pieces[i]));
  for (const auto& run : split_upper_runs(name)) doc.add_text(f.words, run);
}

// The names the user may type besides the name: a desktop entry's own
// localized name and its further words (GenericName, Keywords, each a
// `words` value); a bundle's names from the table of system applications.
void add_localized_names(sorvane::DefaultDocument& doc, const SearchFields& f, const AppRecord& record,
                         const std::vector<std::string>& languages) {
  if (is_desktop_entry_record(record)) {
    if (!record.localized_name.empty()) doc.add_text(f.name_raw, lower_cased(record.localized_name));
    for (const auto& word : record.keywords) doc.add_text(f.words, lower_cased(word));
    // Leaves before the table lookup, so a desktop entry gets no names from the system application
    // table, even if its name matches one there.
    return;
  }
  for (const auto& other : names_in_user_languages(record.name, languages)) {
    doc.add_text(f.name_raw, lower_cased(other));
  }
}

}  // namespace

sorvane::DefaultDocument startup_app_document(const SearchFields& f, const AppRecord& record,
                                              const std::vector<std::string>& languages) {
  const std::string lower = lower_cased(record.name);
  const std::string folded = fold_name_diacritics(record.name);
  sorvane::DefaultDocument doc;
  doc.add_text(f.bundleID, record.bundle_id);
  doc.add_text(f.abbrev, record.abbrev);
  // Counts UTF-8 bytes, not characters: "café crème" has 10 characters but a length of 12.
  doc.add_i64(f.name_length, static_cast<std::int64_t>(lower.size()));
  if (!lower.empty()) doc.add_text(f.first_letter, first_character(lower));
  doc.add_text(f.name_raw, lower);
  // Added even when it equals the line above, so a plain name such as "photobooth" appears twice
  // in name_raw.
  doc.add_text(f.name_raw, folded);
  doc.add_text(f.name_tokens, normalize_name_words(record.name));
  doc.add_text(f.type, record.label);
  doc.add_text(f.name, record.name);
  doc.add_text(f.path, record.path);
  doc.add_text(f.location, record.path);
  doc.add_text(f.icon, record.icon.value_or(""));
  doc.add_text(f.kind, kApplicationKind);
  doc.add_i64(f.usage, record.label == kInstalledLabel || record.label == kEntryLabel ? 10 : 5);
  add_name_parts(doc, f, record.name, lower);
  // Folding also lower-cases, so this compares like with like: "café" against "cafe" adds a word,
  // "xcode" against "xcode" does not.
  if (folded != lower) doc.add_text(f.words, folded);
  add_localized_names(doc, f, record, languages);
  return doc;
}

sorvane::DefaultDocument rebuilt_app_document(const SearchFields& f, const AppRecord& record,
                                              const std::vector<std::string>& languages) {
  const std::string lower = lower_cased(record.name);
  sorvane::DefaultDocument doc;
  doc.add_text(f.name_raw, lower);
  doc.add_i64(f.name_length, static_cast<std::int64_t>(record.name.size()));
  doc.add_text(f.name, record.name);
  // Folds before splitting into tokens, so "Café Crème" is found here as "cafe creme", whereas the
  // start-up document keeps the accents in its tokens.
  doc.add_text(f.name_tokens, normalize_name_words(fold_name_diacritics(record.name)));
  doc.add_text(f.abbrev, record.abbrev);
  doc.add_text(f.path, record.path);
  doc.add_text(f.location, record.location);
  doc.add_text(f.kind, kApplicationKind);
  doc.add_i64(f.usage, 3);
  doc.add_text(f.bundleID, record.bundle_id);
  doc.add_text(f.icon, record.icon.value_or(""));
  doc.add_text(f.type, record.label);
  add_name_parts(doc, f, record.name, lower);
  add_localized_names(doc, f, record, languages);
  return doc;
}

void index_scanned_applications(const std::vector<AppRecord>& records, sorvane::IndexWriter& writer,
                                const SearchFields& fields, std::ostream& errors) {
  // Looked up once, so every record of the batch is built for the same languages.
  const auto& languages = user_languages();
  for (const auto& record : records) {
    auto added = writer.add_document(startup_app_document(fields, record, languages));
    if (!added) errors << "ERR adding app to search index -- " << added.error().display() << '\n';
  }
}

std::optional<sorvane::DefaultDocument> build_app_document(const std::filesystem::path& bundle,
                                                           const sorvane::Schema& schema,
                                                           platform::IconProvider& icons) {
  const SearchFields fields = resolve_search_fields(schema);
  // The label comes from the path as text, and a path need not be valid UTF-8, hence the lossy
  // conversion. The bundle itself is still opened through the unconverted path.
  auto record = read_app_bundle(bundle, app_location_label(utf8_lossy(bundle.native())), MissingIcon::Render, icons);
  if (!record) return std::nullopt;
  return rebuilt_app_document(fields, *record, user_languages());
}

}  // namespace items
