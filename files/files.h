#pragma once
// The file index: the user's files and folders as item documents, the
// ignore file, the extraction of their content for content search, and the
// pictures of files for the pages.
#include "files/content_extraction.h"
#include "files/file_documents.h"
#include "files/file_picture_commands.h"
#include "files/ignore_file_commands.h"
#include "runtime/services.h"

namespace files {

// Binds the ignore file's commands and the file picture commands.
void install_files(runtime::Services& services);

}  // namespace files
