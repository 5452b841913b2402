/*
 * Runs a program from the resource folder by its file name and hands back its output.
 */
#include "items/companion_programs.h"

#include "platform/program_folder.h"

namespace items {

sorvane::Result<platform::Output> run_companion(std::string_view name) {
  auto folder = platform::programs_dir();
  if (!folder) return sorvane::err(folder.error());
  return platform::run_program({.program = (*folder / name).string()});
}

}  // namespace items
