#pragma once
// The Apple Shortcuts store, opened read-only into SHORTCUTS_DB when it
// exists: "Library/Shortcuts/Shortcuts.sqlite" in the home folder.
//
//   existence cannot be checked   nothing printed, cell left empty
//   no such file                  "Shortcuts database could not be found" (info)
//   cannot be opened              "ERR: Failed to open Shortcuts database: <error>"
// (standard output); start-up goes on in every case.
#include <filesystem>
#include <iostream>
#include <ostream>

#include "mdb/shared_connection.h"

namespace mdb {

std::filesystem::path shortcuts_store_path(const std::filesystem::path& home);

// Returns whether the cell was filled.
bool open_shortcuts_store(const std::filesystem::path& home, ConnectionCell& cell, std::ostream& out = std::cout);

}  // namespace mdb
