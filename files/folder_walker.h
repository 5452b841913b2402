#pragma once
// The folder walk of realms: a folder added to a realm together with its
// contents gets one File or dir document per entry below it, written into
// the realm index's writer. The walk honours the user's
// "vantrel_ignore.txt" (matched relative to each folder it is read for),
// the walker's own ignore files and hidden-entry rule, and a fixed filter;
// it goes at most 7 levels deep, adds at most 50,000 documents and never
// follows a link (a link to a folder is one "File"). The caller holds the
// realm writer and commits afterwards.
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "files/file_documents.h"
#include "items/items.h"
#include "platform/walker.h"
#include "sorvane/sorvane_fwd.h"

namespace files {

inline constexpr std::size_t kFolderWalkDepth = 7;
inline constexpr std::size_t kFolderWalkLimit = 50'000;

// The walk's entry filter, by file name (case-sensitive; a name that is not
// UTF-8 is kept): false for "tmp" and "node_modules" and for names ending
// with ".app", ".library", ".photoslibrary", ".lproj" or ".localized".
bool walk_entry_filter(std::string_view name);

// The realm document of one entry: the name fields (with the first letter
// and the folded spellings), the file's facts, and its usage from the age.
sorvane::DefaultDocument folder_walk_document(const platform::WalkEntry& entry, const items::SearchFields& fields,
                                              const FileDocContext& context);

// Adds the documents of everything below `folder` (not the folder itself)
// to `writer`, stopping after `max_documents` successful adds; a refused add
// is dropped and does not count. Nothing happens when `folder` is not an
// existing folder (links followed). Never commits.
void walk_folder_with_ignore(sorvane::IndexWriter& writer, const std::filesystem::path& folder,
                             const items::SearchFields& fields, const FileDocContext& context,
                             std::size_t max_documents = kFolderWalkLimit);
// The same with the program's fields and context; nothing before start-up
// has published the item index's fields.
void walk_folder_with_ignore(sorvane::IndexWriter& writer, const std::filesystem::path& folder);

}  // namespace files
