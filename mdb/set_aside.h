#pragma once
// Moving a database file the program cannot use out of its way, so that a
// new one can be made in its place and nothing of the old one is destroyed.
// The file and its -wal, -journal and -shm files all move to one name
// (platform/set_aside.h: "<file>.unreadable-<UTC time>", the companions
// with their suffix after it). The logs move before the file: a -wal or a hot
// -journal left beside a new file would be replayed into it. The
// shared-memory index describes only a log, so one that cannot be moved is
// removed instead.

#include <filesystem>

#include "sorvane-common/result.h"

namespace mdb {

// Whether any of the file's names (the file, -wal, -journal) is taken.
bool database_present(const std::filesystem::path& path);

// Moves `path` and its companions aside; the new path of the file, or the
// error, with everything back in place.
sorvane::Result<std::filesystem::path> move_database_aside(const std::filesystem::path& path);

}  // namespace mdb
