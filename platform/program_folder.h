#pragma once
// Where the companion programs the application runs are. The build tree
// keeps them in its resource folder ("resources" beside the program); an
// installed program (<prefix>/bin/vantrel, its resource folder
// <prefix>/share/vantrel) has them in <prefix>/libexec/vantrel. A resource
// folder pointed elsewhere (tests) holds them as well.
#include <filesystem>
#include <string_view>

#include "platform/paths.h"
#include "sorvane-common/result.h"

namespace platform {

sorvane::Result<std::filesystem::path> programs_dir();
// The same for the folders of `paths` (a resolver a caller was handed).
sorvane::Result<std::filesystem::path> programs_dir(const Paths& paths);

// `name` in that folder.
sorvane::Result<std::filesystem::path> program_path(std::string_view name);

}  // namespace platform
