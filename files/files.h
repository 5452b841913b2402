#pragma once
// The file index: the user's files and folders as item documents, the
// ignore file, the crawl of the home folder, the extraction of their content
// for content search, and the pictures of files for the pages.
#include "files/cloud_folders.h"
#include "files/content_extraction.h"
#include "files/file_documents.h"
#include "files/file_watcher_thread.h"
#include "files/folder_nav_index.h"
#include "files/folder_tree.h"
#include "files/folder_walker.h"
#include "files/home_crawl.h"
#include "files/reconcile.h"
#include "runtime/services.h"

namespace files {

// Binds the ignore file's commands, the file picture commands and the
// folder-navigation commands (navigate_to_folder, clear_alt_vezo), the
// attached drives' commands and setting follow-ups, the
// re-index command, the crawls of the re-index, and the follow-ups of the
// cloud folder settings and of switching file search off and on; opens the
// folder-navigation index on the task pool when the event loop is ready.
// The start-up crawl, the file watcher and the content extraction are
// started by the program's post-mount thread.
void install_files(runtime::Services& services);

}  // namespace files
