#pragma once
// Moving, copying, trashing and deleting single files for actions the user
// runs on a selection. None of them ever replaces an entry that already
// exists at the destination: moves are atomic renames that refuse an
// existing name, copies create their destination exclusively. Failures are
// the system's error text ("File exists", "Is a directory", ...).
#include <string>

#include "sorvane-common/result.h"

namespace platform {

// Renames `from` (a file or a folder) to `to` in one step; works only within
// one file system ("Invalid cross-device link" otherwise).
sorvane::Result<void> move_without_replacing(const std::string& from, const std::string& to);

// Copies the regular file `from` to the new file `to`: contents, permission
// bits and times. A folder is refused ("Is a directory"); a destination that
// could not be written whole is removed again.
sorvane::Result<void> copy_file_without_replacing(const std::string& from, const std::string& to);

// Removes a file (not a folder: "Is a directory").
sorvane::Result<void> delete_file(const std::string& path);

// Moves a file or folder into the user's freedesktop Trash, with the
// ".trashinfo" record that lets it be put back. The Trash is the one under
// $XDG_DATA_HOME for files on the home folder's file system, else the
// volume's own.
sorvane::Result<void> move_to_trash(const std::string& path);

}  // namespace platform
