#pragma once
// The item index as a start made it, kept between runs: a start whose
// application documents are those of the kept index opens a copy of it
// instead of indexing and committing them again.
//
// The kept folder holds the committed files of a start's index (meta.json,
// .managed.json and the files of its segments) and, written last, the file
// "fingerprint": its first line is the fingerprint of the documents the
// index was made of (start_fingerprint), then one line per kept file,
// "<size> <hash> <name>". A start reuses the files only when the fingerprint
// is its own and every file has its size and hash; anything else (no folder,
// another fingerprint, a missing, short or altered file, an index that does
// not open) means a rebuild, which keeps its files in place of the old.
//
// The copy goes into a new private temporary folder, like every start's
// index, so what the running program adds, removes or merges never reaches
// the kept files: they always hold exactly what a start makes of those
// documents. Changes while the program runs (the application watcher) need
// nothing here: the next start's scan sees them, its documents differ and so
// does their fingerprint.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "sorvane-common/result.h"
#include "sorvane/sorvane_fwd.h"

namespace items {

// The number of the kept format (raised when the same documents would make
// other index files: the item analyzers, the index settings, the engine's
// index format), then every document's field entries and values,
// byte for byte, in order. What a document is made of (the scanned desktop
// entries and bundles, the user's languages, the table of localized names,
// the code that builds it) all shows in its bytes. 16 hex digits.
std::string start_fingerprint(std::span<const sorvane::DefaultDocument> documents);

// Replaces what `kept` (made when missing) holds with the committed files of
// `index`, kept under `fingerprint`. Fails with the file that could not be
// read or written; the folder is then left without a fingerprint file.
sorvane::Result<void> keep_item_index(const sorvane::Index& index, const std::filesystem::path& kept,
                                      std::string_view fingerprint);

// A new item index in a private temporary folder (as open_item_index makes
// one) holding a copy of the files kept in `kept`, when they were kept under
// `fingerprint` and every one checks (linked where the folders share a file
// system, else copied); otherwise why not.
sorvane::Result<sorvane::Index> reopen_kept_item_index(const std::filesystem::path& kept, std::string_view fingerprint);

}  // namespace items
