#pragma once
// Where the reminders program keeps its one store file, and whether this
// process can use it.
//
//   $REMINDCTL_STORE                           when set and not empty
//   $XDG_DATA_HOME/vantrel-reminders/store.json when XDG_DATA_HOME is absolute
//   <home>/.local/share/vantrel-reminders/store.json otherwise
//
// The store is usable when the file exists and may be read and written, or,
// when it does not exist yet, the nearest existing folder above it may be
// written (the program creates the store there on first use).
#include <filesystem>

#include "sorvane-common/result.h"

namespace platform {

sorvane::Result<std::filesystem::path> reminders_store_path();

bool reminders_store_usable();

}  // namespace platform
