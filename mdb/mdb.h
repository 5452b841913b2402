#pragma once
// The database layer as other subsystems use it: the process-wide connection
// cells and what a connection offers (statements, rows).
#include "mdb/connection.h"
#include "mdb/databases.h"
