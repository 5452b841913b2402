#pragma once
// The item documents of installed applications (kind "Application").
//
// Two builders fill slightly different field sets, both kept as the search
// has always seen them:
//   - the start-up document (index_scanned_applications), one per record of
//     the start-up scan: usage 10 for "Installed MacOS App" and
//     "Application", else 5; it has `first_letter` (one-letter searches
//     match it), counts `name_length` on the lower-cased name and carries the name without diacritics in
//     `name_raw` and `words`;
//   - the rebuilt document (build_app_document), made when a bundle changes
//     later: usage 3, no `first_letter`, `name_length` of the name as
//     written, `name_tokens` from the name without diacritics.
// Both carry the application's localized names, lower-cased, as further
// `name_raw` values: a bundle's from the table of system applications
// (localized_names.h), a desktop entry's own Name in the user's locale; an
// entry's GenericName and Keywords, lower-cased, are further `words`. An empty name has no first
// letter, so its start-up document goes without `first_letter`.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "items/app_bundle.h"
#include "items/item_schema.h"
#include "platform/icon_provider.h"
#include "sorvane/sorvane_fwd.h"

namespace items {

// The start-up document of `record`, its localized names taken for
// `languages` (the user's preferred languages).
sorvane::DefaultDocument startup_app_document(const SearchFields& fields, const AppRecord& record,
                                              const std::vector<std::string>& languages);

// The rebuilt document of `record`, likewise.
sorvane::DefaultDocument rebuilt_app_document(const SearchFields& fields, const AppRecord& record,
                                              const std::vector<std::string>& languages);

// Adds the start-up document of every record, in order, to `writer` (the
// writer start-up has just made; nothing is committed here). A failed add
// writes "ERR adding app to search index -- <error>" to `errors` and the
// next record goes on.
void index_scanned_applications(const std::vector<AppRecord>& records, sorvane::IndexWriter& writer,
                                const SearchFields& fields, std::ostream& errors = std::cerr);

// The rebuilt document of the bundle at `bundle`, labelled by its path
// (app_location_label), or nothing when no record can be read there. Uses
// the fields of `schema` (a missing one stops the program); may render the
// bundle's missing icon file through `icons`.
std::optional<sorvane::DefaultDocument> build_app_document(const std::filesystem::path& bundle,
                                                           const sorvane::Schema& schema,
                                                           platform::IconProvider& icons = platform::desktop_icons());

}  // namespace items
