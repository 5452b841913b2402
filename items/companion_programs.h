#pragma once
// The companion programs that read what only the system's own applications
// hold (the Shortcuts icons, the address book): found by their file names in
// the resource folder, run without arguments and waited for. On a system
// without them they are simply missing.
#include <string>
#include <string_view>

#include "platform/process.h"
#include "sorvane-common/result.h"

namespace items {

// Runs the resource folder's program `name`. Fails with the reason when the
// resource folder is unknown or the program cannot be started.
sorvane::Result<platform::Output> run_companion(std::string_view name);

}  // namespace items
