#pragma once
// Helpers for the database tests: a temporary folder and readers that
// describe a database's schema from the library's own catalogue (column
// lists, foreign keys, indexes), so tests compare it with the expected layout
// independently of how the CREATE statements are spelled.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mdb/connection.h"
#include "mdb/init_context.h"
#include "platform/log.h"

namespace mdb::testing {

// Captures what an init function prints; a short busy timeout keeps lock
// tests fast.
struct Output {
  platform::ScopedLogLevel level{platform::LogLevel::Info};  // the opens' milestones are info lines
  std::ostringstream out, err;
  InitContext context() { return InitContext{&out, &err, std::chrono::milliseconds(50)}; }
  std::string all() const { return out.str() + err.str(); }
};

// The expected shape of one table, compared through the catalogue readers.
struct TableLayout {
  std::string table;
  std::vector<std::string> columns;
  std::vector<std::string> foreign_keys;
  std::vector<std::string> indexes;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-mdb-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every value of a query, row by row, as "a|b|c" (NULL as "NULL").
inline std::vector<std::string> rows_of(Connection& connection, std::string_view sql) {
  std::vector<std::string> rows;
  auto statement = connection.prepare(sql);
  if (!statement) {
    ADD_FAILURE() << sql << ": " << statement.error().message;
    return rows;
  }
  for (;;) {
    auto more = statement->step();
    if (!more) {
      ADD_FAILURE() << sql << ": " << more.error().message;
      return rows;
    }
    if (!*more) return rows;
    Row row = statement->row();
    std::string line;
    for (int i = 0; i < row.column_count(); ++i) {
      if (i > 0) line += "|";
      line += row.is_null(i) ? "NULL" : row.column_text(i);
    }
    rows.push_back(line);
  }
}

inline std::string one_value(Connection& connection, std::string_view sql) {
  auto rows = rows_of(connection, sql);
  return rows.empty() ? std::string("<no rows>") : rows.front();
}

// The tables and indexes the schema declares (the library's own sqlite_*
// objects aside), as "table Name" / "index name", in name order.
inline std::vector<std::string> schema_objects(Connection& connection) {
  return rows_of(connection,
                 "SELECT type || ' ' || name FROM sqlite_master "
                 "WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
}

// The fields of one "a|b|c" row.
inline std::vector<std::string> fields_of(const std::string& row) {
  std::vector<std::string> fields;
  std::stringstream in(row);
  for (std::string part; std::getline(in, part, '|');) fields.push_back(part);
  if (!row.empty() && row.back() == '|') fields.emplace_back();
  return fields;
}

// One line per column: "name TYPE[ NOT NULL][ DEFAULT v][ PRIMARY KEY]".
inline std::vector<std::string> columns_of(Connection& connection, const std::string& table) {
  std::vector<std::string> columns;
  for (const std::string& row : rows_of(connection, "PRAGMA table_info(" + table + ")")) {
    std::vector<std::string> f = fields_of(row);  // cid|name|type|notnull|dflt_value|pk
    f.resize(6);
    std::string line = f[1] + " " + f[2];
    if (f[3] == "1") line += " NOT NULL";
    if (f[4] != "NULL") line += " DEFAULT " + f[4];
    if (f[5] == "1") line += " PRIMARY KEY";
    columns.push_back(line);
  }
  return columns;
}

// One line per foreign key: "column -> Table(column)[ ON DELETE action]".
inline std::vector<std::string> foreign_keys_of(Connection& connection, const std::string& table) {
  std::vector<std::string> keys;
  for (const std::string& row : rows_of(connection, "PRAGMA foreign_key_list(" + table + ")")) {
    std::vector<std::string> f = fields_of(row);  // id|seq|table|from|to|on_update|on_delete|match
    f.resize(8);
    std::string line = f[3] + " -> " + f[2] + "(" + f[4] + ")";
    if (f[6] != "NO ACTION") line += " ON DELETE " + f[6];
    keys.push_back(line);
  }
  return keys;
}

// One line per index of a table, named ones by name and those of UNIQUE
// column constraints as "(unique constraint)": "name[ UNIQUE] (col[ DESC], ...)",
// in name order.
inline std::vector<std::string> indexes_of(Connection& connection, const std::string& table) {
  std::vector<std::string> indexes;
  for (const std::string& row : rows_of(connection, "PRAGMA index_list(" + table + ")")) {
    std::vector<std::string> f = fields_of(row);  // seq|name|unique|origin|partial
    f.resize(5);
    std::string line = f[3] == "u" ? "(unique constraint)" : f[1];
    if (f[2] == "1") line += " UNIQUE";
    std::string cols;
    for (const std::string& column : rows_of(connection, "PRAGMA index_xinfo(" + f[1] + ")")) {
      std::vector<std::string> c = fields_of(column);  // seqno|cid|name|desc|coll|key
      c.resize(6);
      if (c[5] != "1") continue;
      if (!cols.empty()) cols += ", ";
      cols += c[2] + (c[3] == "1" ? " DESC" : "");
    }
    indexes.push_back(line + " (" + cols + ")");
  }
  std::sort(indexes.begin(), indexes.end());
  return indexes;
}

// Checks a table's columns, foreign keys, indexes and its autoincrement key.
inline void expect_table_layout(Connection& connection, const TableLayout& table) {
  SCOPED_TRACE(table.table);
  EXPECT_THAT(columns_of(connection, table.table), ::testing::ElementsAreArray(table.columns));
  EXPECT_THAT(foreign_keys_of(connection, table.table), ::testing::ElementsAreArray(table.foreign_keys));
  EXPECT_THAT(indexes_of(connection, table.table), ::testing::ElementsAreArray(table.indexes));
  EXPECT_THAT(one_value(connection, "SELECT sql FROM sqlite_master WHERE name = '" + table.table + "'"),
              ::testing::HasSubstr("id INTEGER PRIMARY KEY AUTOINCREMENT"));
}

// Every file in `dir` by name, with its bytes.
inline std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

}  // namespace mdb::testing
