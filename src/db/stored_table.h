// Snapshots of chosen rows of one table, kept as JSON and inserted back even
// after the table gained or lost columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "core/result.h"
#include "db/statement.h"
#include "json/json.h"
#include "json/stored_cell.h"

namespace quorvane_lib::commands::pdf_history {

using json::StoredCell;

struct StoredTable {
  std::string table;
  std::vector<std::string> columns;
  std::vector<std::vector<StoredCell>> rows;
  bool operator==(const StoredTable&) const = default;
};

inline auto json_mapping(json::tag<StoredTable>) {
  return json::record<StoredTable>("StoredTable", json::field("table", &StoredTable::table),
                                   json::field("columns", &StoredTable::columns),
                                   json::field("rows", &StoredTable::rows));
}

// Every row of `table` that meets `condition` (SQL text of ours, ?1 bound).
db::DbResult<StoredTable> snapshot_table_rows(sqlite3* handle, std::string_view table, std::string_view condition,
                                              std::string_view param);
db::DbResult<StoredTable> snapshot_table_rows_with_params(sqlite3* handle, std::string_view table,
                                                          std::string_view condition, const db::SqlParams& params);

// Checks a stored list against the live schema: every table must be one of
// `allowed`, every row as long as its columns; stored columns the live table
// lacks are dropped, kept blobs decoded. The result carries the allowed and
// live names only (never the stored text) and is ordered as `allowed`.
Result<std::vector<StoredTable>> check_stored_table_schema(sqlite3* handle, std::string_view json_text,
                                                           const std::vector<std::string_view>& allowed);

// Binds one cell as the SQLite value it holds, without a copy: the cell must
// outlive the statement's next step. The SQLite result code.
int bind_stored_cell(sqlite3_stmt* stmt, int index, const StoredCell& cell);

// INSERTs every row, names quoted, every cell bound.
db::DbResult<void> insert_stored_table_rows(sqlite3* handle, const StoredTable& table);

// The compact JSON of a list of snapshots.
std::string encode_stored_tables(const std::vector<StoredTable>& tables);

// "name" with inner quotes doubled.
std::string quote_identifier(std::string_view name);

}  // namespace quorvane_lib::commands::pdf_history
