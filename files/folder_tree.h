#pragma once
// Folder trees in the item index: one folder and everything below it, walked
// once on the calling thread, one File or dir document per entry. The iCloud
// Drive folder ("Library/Mobile Documents" of the home folder) and the cloud
// storage folder ("Library/CloudStorage") are indexed this way.
//
// The walk skips hidden entries, honours the ignore files the walker knows
// and the user's "vantrel_ignore.txt", and never enters what
// folder_tree_keeps refuses. Documents go to INDEX_WRITER in batches, each
// under the writer's lock (waited for as long as it takes); one run stops
// after a fixed number of documents. At the end the writer commits and the
// reader reloads, so the tree is searchable when the call returns.
//
// Text, PDF and image files are queued on the cloud scope's pending lists
// for content extraction; index_folder_tree_with_content runs that scope's
// deep-index pass afterwards, for the crawls that start after the start-up
// pass has emptied the lists.
#include <cstddef>
#include <string>
#include <string_view>

#include "files/content_extraction.h"
#include "files/file_documents.h"
#include "items/items.h"
#include "platform/walker.h"
#include "sorvane/sorvane_fwd.h"

namespace files {

inline constexpr std::string_view kForbiddenPath = "FORBIDDEN_PATH_ERR: You cannot add this folder to Vantrel: ";
inline constexpr std::string_view kFileIndexError = "FILE_INDEX_ERR -- ";
inline constexpr std::string_view kIndexLimitReached = "Vantrel index limit reached";

struct FolderTreeLimits {
  std::size_t batch = 5'000;
  std::size_t max_documents = 250'000;
};

// What a run works with; tests give their own cells, lookups and limits.
struct FolderTreeContext {
  items::ItemIndexCells& cells;
  FileDocContext documents;  // its MIME lookup; the clock and ignore file are not used
  FolderTreeLimits limits;
};

FolderTreeContext program_folder_tree_context();

// The tree walk's entry filter, by file name (case-sensitive; a name that
// is not UTF-8 is kept): false for "tmp", ".yarn", "Caches", "WebKit",
// "Containers", "HTTPStorages", "node_modules", "Group Containers",
// "Application Support", "Application Scripts", and for names ending with
// ".app", ".library", ".photoslibrary", ".musiclibrary", ".tvlibrary",
// ".lproj", ".localized", "~mobilemail" or "~preferences".
bool folder_tree_keeps(std::string_view name);

// The name a folder shows: inside an iCloud container (the first path
// component with two or more "~", such as "iCloud~com~example~notes") its
// name followed by " - " and the container's last "~" piece with its first
// letter upper-cased ("Vault - Notes"); otherwise the raw name. Files show
// their raw name.
std::string tree_display_name(std::string_view path, std::string_view raw_name, bool is_dir);

// The document of one walk entry; `icloud_root` is the home folder's
// "Library/Mobile Documents", which gives entries under it with a container
// name an "icloud_path" of "~/iCloud Drive/<app>/<raw name>".
sorvane::DefaultDocument folder_tree_document(const platform::WalkEntry& entry, std::string_view icloud_root,
                                              const items::SearchFields& fields, const FileDocContext& context);

// Indexes the tree at `root`. Refuses the home folder (with or without a
// trailing "/") and its "Library", "Library/Caches", "Library/Containers"
// and "Library/Application Support" (compared as written) with the
// FORBIDDEN_PATH_ERR line. Failures are printed, never returned.
void index_folder_tree(std::string_view root, const FolderTreeContext& context);
void index_folder_tree(std::string_view root);

// index_folder_tree, then the cloud scope's deep-index pass, its image
// recognition included.
void index_folder_tree_with_content(std::string_view root, const FolderTreeContext& context,
                                    const DeepIndexContext& deep);
void index_folder_tree_with_content(std::string_view root);

}  // namespace files
