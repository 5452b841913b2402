#pragma once
// The database layer as other subsystems use it: the process-wide connection
// cells, what a connection offers (statements, rows), and the random
// identifiers.
#include "mdb/connection.h"
#include "mdb/databases.h"
#include "mdb/db_key.h"
#include "mdb/palette.h"
#include "mdb/shortcuts_store.h"
