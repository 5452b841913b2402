/*
 * Finds the companion programs' folder by comparing the resource folder with the running
 * executable's place.
 */
#include "platform/program_folder.h"

#include <system_error>

#include "platform/paths.h"

namespace platform {

sorvane::Result<std::filesystem::path> programs_dir() { return programs_dir(paths()); }

sorvane::Result<std::filesystem::path> programs_dir(const Paths& paths) {
  SORVANE_ASSIGN_OR_RETURN(auto resources, paths.resource_dir());
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without the executable's path an installed layout cannot be recognised.
  if (error) return resources;
  // Two levels up: /usr/bin/vantrel gives /usr, and /usr/share/vantrel then leads to
  // /usr/libexec/vantrel.
  const auto prefix = exe.parent_path().parent_path();
  if (resources == prefix / "share" / "vantrel") return prefix / "libexec" / "vantrel";
  return resources;
}

sorvane::Result<std::filesystem::path> program_path(std::string_view name) {
  SORVANE_ASSIGN_OR_RETURN(auto folder, programs_dir());
  return folder / name;
}

}  // namespace platform
