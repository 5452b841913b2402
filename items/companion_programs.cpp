#include "items/companion_programs.h"

#include "platform/paths.h"

namespace items {

sorvane::Result<platform::Output> run_companion(std::string_view name) {
  auto folder = platform::paths().resource_dir();
  if (!folder) return sorvane::err(folder.error());
  return platform::run_program({.program = (*folder / name).string()});
}

}  // namespace items
