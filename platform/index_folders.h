#pragma once
// Where the program's indexes live. The program makes its indexes afresh at
// every start, each in a new folder that goes when the index does; a run that
// is killed or crashes cannot remove its folders, so a later start does:
//
//   <private temporary>/indexes/        (paths.h; mode 0700)
//     <pid>-<start time>/               one per running program, mode 0700
//       .tmpXXXXXX/                     one per index, made by the engine
//
// The name of a run's folder is its owner: the process id and the time the
// process started (clock ticks after boot, /proc/<pid>/stat), so a process id
// that a later process has taken over does not keep a dead run's folder. The
// first index_folder() of a process removes, with everything in them, the
// folders whose owner no longer runs (a zombie counts as gone); names of any
// other form are left alone.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "sorvane-common/result.h"

namespace platform {

// The name of process `pid`'s folder, "<pid>-<start time>"; none when no such
// process runs.
std::optional<std::string> index_folder_owner_name(pid_t pid);

// Whether `name` is of the form "<pid>-<start time>" and names a process that
// still runs.
bool index_folder_owner_runs(const std::string& name);

// Removes the run folders under `root` whose owner is gone; gives how many.
std::size_t remove_orphaned_index_folders(const std::filesystem::path& root);

// This process's folder under `root` (both made when missing, mode 0700),
// after the folders of dead runs under `root` are removed.
sorvane::Result<std::filesystem::path> claim_index_folder(const std::filesystem::path& root);

// The program's: claim_index_folder under <private temporary>/indexes, once
// per process (a forked child claims its own).
sorvane::Result<std::filesystem::path> index_folder();

}  // namespace platform
