#pragma once
// The one way this program includes SQLite: SQLCipher's build of it, with the
// codec entry points (sqlite3_key) declared. Never include the system
// <sqlite3.h> beside it; the program links libsqlcipher only.

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>
