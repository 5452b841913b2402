#pragma once
// A failure of a database operation: the library's result code (extended
// code where the library gives one; 0 for failures found by this program,
// such as a missing column) and its description.

#include <string>

#include "mdb/sqlite.h"

namespace mdb {

struct DbError {
  int code = 0;
  std::string message;

  // The primary result code (SQLITE_BUSY, SQLITE_NOTADB, ...).
  int primary_code() const { return code & 0xff; }
};

}  // namespace mdb
