#pragma once
// Bound statements over the realm database: every value goes in as a
// parameter (?1, ?2, ... in order), never into the SQL text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mdb/mdb.h"

namespace realms {

// A parameter: a text, an optional text (absent binds NULL) or an integer.
using StatementValue = std::variant<std::string, std::optional<std::string>, std::int64_t>;

// `sql` prepared with `values` bound from ?1.
mdb::DbResult<mdb::Statement> bound(mdb::Connection& db, std::string_view sql,
                                    const std::vector<StatementValue>& values);

// Runs `sql` with `values`; the number of rows it changed.
mdb::DbResult<int> run(mdb::Connection& db, std::string_view sql, const std::vector<StatementValue>& values);

}  // namespace realms
