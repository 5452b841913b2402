#pragma once
// Libraries of ours that the program opens the first time they are needed
// (the document readers, the HTTP client, the TIFF writer), built as
// loadable modules in the folder every program's run path names
// (VANTREL_LIBRARY_DIR: <libdir>/vantrel beside the program's binary
// folder, in the build tree as once installed). Linked into the program,
// their system libraries and the ones under them were mapped and relocated
// at every start, before main, for work only some actions do.
//
// Each library exports one C function that gives its table of functions.
// A library is opened once and kept for the life of the process; without
// it, the table is missing and the error says the loader's reason, which
// the caller turns into its own failure.
#include <dlfcn.h>

#include <string>

#include "sorvane-common/result.h"

namespace platform {

// The table the library `file` gives through its exported function
// `entry`, opened on the first call for that library (any thread).
sorvane::Result<const void*> loadable_table(const char* file, const char* entry);

// The same, typed.
template <class Table>
sorvane::Result<const Table*> open_loadable(const char* file, const char* entry) {
  auto table = loadable_table(file, entry);
  if (!table) return table.take_err();
  return static_cast<const Table*>(*table);
}

// A system library opened on first use (RTLD_NOW, kept for the process),
// by its file name ("libfoo.so.1"), for the few functions a part of the
// program calls only in some runs; the handle for dlsym, or the loader's
// reason when it is missing.
sorvane::Result<void*> system_library(const char* file);

// The function `name` of `library`, typed as `Function`.
template <class Function>
sorvane::Result<Function> library_function(void* library, const char* name) {
  void* found = ::dlsym(library, name);
  if (found == nullptr) return sorvane::err(std::string("no function ") + name + " in the library");
  return reinterpret_cast<Function>(found);
}

}  // namespace platform
