#pragma once
// The search document of one realm item, for the realm's own index: the
// item schema of the main index (items/item_schema.h), so a search inside a
// realm ranks realm documents exactly like main-index ones. Used for every
// item the main index cannot supply (files below followed folders, folders,
// items gone from the main index) and for the files the file-event sync
// adds.
//
// Values, in the order they are written (a field may hold several):
//   every kind   id, name, name_raw (lower case), name_length (bytes),
//                first_letter (the first character lower-cased), kind,
//                iat and uat (now), usage 1
//   Application  name_raw folded; name_tokens; name_raw: the camel-case
//                pieces after the first, lower-cased; words: the capital-run
//                pieces; words: the folded name when it differs from the
//                lower-case one; name_raw: the names in the user's languages
//   dir, File    with a path: mime_type, usage (recency level + 1),
//                extension, executable; then name_raw alphanumeric and
//                folded; name_tokens; words folded (unless equal to the
//                lower-case or alphanumeric name); words: the suffix phrases
//   every kind   type (an Application's type adds usage 10 for "Installed
//                MacOS App", else 5), icon, path + location, bundleID, url,
//                abbrev, origin, source_browser: each when present
//   every kind   words: the normalised name and the alphanumeric name, each
//                unless equal to the lower-case name; the suffix phrases
//   Superlink    with an id "superlink-<integer>" and the main database
//                open: superlink_params, one array of the superlink's
//                parameter rows (an empty one when they cannot be read)
//
// Building never fails: a missing value only leaves its field out. Only the
// superlink parameters take a lock (MAIN_DB's, waiting for it).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/files.h"
#include "items/items.h"
#include "mdb/mdb.h"
#include "realms/realm_records.h"
#include "sorvane/sorvane_fwd.h"

namespace realms {

struct RealmDocContext {
  // The superlink parameters' database; null or empty: none.
  const mdb::ConnectionCell* main_db = nullptr;
  // The clock (now), the MIME lookup and the ignore file of the folder walk.
  files::FileDocContext files;
  // An application's names in the user's languages; empty: the system's
  // (items::names_in_user_languages).
  std::function<std::vector<std::string>(std::string_view name)> translations;
};

// The program's: MAIN_DB and the program's file context.
const RealmDocContext& program_realm_doc_context();

// The document of a realm item row (its description, alias, position and iat
// are not used).
sorvane::DefaultDocument realm_item_document(const RealmItem& item, const items::SearchFields& fields,
                                             const RealmDocContext& context = program_realm_doc_context());

// The parameter rows of superlink `id` as a JSON array of objects with the
// keys id, name, position, true_position, default_value,
// special_param_type, required and superlink_id, in that order, values as
// stored; an empty array when they cannot be read.
nlohmann::ordered_json superlink_param_rows(mdb::Connection& db, std::int64_t superlink_id);

}  // namespace realms
