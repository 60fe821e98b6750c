/*
 * Copies table rows out of SQLite into StoredTable values, turns those into JSON text, and brings
 * them back in two steps. On the way back, check_stored_table_schema parses the text and fits it
 * to the live schema without writing anything, and insert_stored_table_rows then writes one
 * resulting table. Cells keep their SQLite storage class throughout, so bind_stored_cell can put
 * back a value of the same class. No transaction is opened here, so undoing a partly finished
 * insert is up to the caller.
 */
#include "db/stored_table.h"

#include <algorithm>

#include "core/i18n.h"
#include "json/json.h"
#include "json/utf8.h"

namespace quorvane_lib::commands::pdf_history {

namespace {

// The stored form, cells kept unread until their column is known to be kept.
struct StoredTableText {
  std::string table;
  std::vector<std::string> columns;
  std::vector<std::vector<json::Value>> rows;
};

auto json_mapping(json::tag<StoredTableText>) {
  return json::record<StoredTableText>("StoredTable", json::field("table", &StoredTableText::table),
                                       json::field("columns", &StoredTableText::columns),
                                       json::field("rows", &StoredTableText::rows));
}

// The one answer for every fault in the stored text itself: unreadable JSON, a table outside the
// allowed list, a row of the wrong length or an unreadable cell. Database failures go through
// to_command_error instead.
CommandError damaged() { return CommandError::invalid(translate("error.version_damaged")); }

// The table and condition become SQL text exactly as given; only the values in params are bound.
// The condition must therefore be a complete expression with its own placeholders.
db::DbResult<StoredTable> snapshot(sqlite3* handle, std::string_view table, std::string_view condition,
                                   const db::SqlParams& params, int expected_params) {
  std::string sql = "SELECT * FROM " + std::string(table) + " WHERE " + std::string(condition);
  auto stmt = db::prepare(handle, sql);
  if (!stmt) return std::move(stmt).error();
  sqlite3_stmt* s = stmt.value().get();
  // SQLite gives the highest parameter number here, so a condition that uses ?1 twice still counts
  // as one. The check runs before any binding or stepping.
  if (sqlite3_bind_parameter_count(s) != expected_params)
    return db::DbError::parameter_count(static_cast<std::int64_t>(params.size()), sqlite3_bind_parameter_count(s));
  StoredTable out;
  out.table = std::string(table);
  const int n = sqlite3_column_count(s);
  // Names are taken before the first step, so a condition that matches nothing still yields the
  // full column list with no rows. Each is copied because SQLite owns the text and frees it with
  // the statement.
  for (int i = 0; i < n; ++i) out.columns.emplace_back(sqlite3_column_name(s, i));
  auto rows = db::db_query_rows(stmt.value(), db::ParamList{params});
  if (!rows) return std::move(rows).error();
  for (;;) {
    auto row = rows.value().next();
    if (!row) return std::move(row).error();
    if (!row.value()) break;
    std::vector<StoredCell> cells;
    cells.reserve(n);
    for (int i = 0; i < n; ++i) {
      // The class is that of the stored value, not of the declared column, so one column may give
      // different cell types from row to row.
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_NULL: cells.emplace_back(std::monostate{}); break;
        case SQLITE_INTEGER: cells.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(s, i))); break;
        case SQLITE_FLOAT: cells.emplace_back(sqlite3_column_double(s, i)); break;
        case SQLITE_TEXT: {
          // This is the strict reader: text that is not valid UTF-8 fails the whole snapshot
          // rather than being altered in the copy.
          auto text = db::row_text(*row.value(), i);
          if (!text) return std::move(text).error();
          cells.emplace_back(std::move(text).value());
          break;
        }
        default: {
          // Only BLOB is left for this branch. A zero-length BLOB comes back as a null pointer
          // with size 0, which makes an empty range and so an empty Blob, distinct from NULL.
          const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, i));
          int size = sqlite3_column_bytes(s, i);
          cells.emplace_back(json::Blob{std::vector<std::uint8_t>(bytes, bytes + size)});
        }
      }
    }
    out.rows.push_back(std::move(cells));
  }
  return out;
}

}  // namespace

// Wraps a name for use as an SQL identifier, doubling inner quotes: a"b becomes "a""b".
// Identifiers cannot be bound as parameters, so insert_sql and insert_default_rows build them into
// the text this way.
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

db::DbResult<StoredTable> snapshot_table_rows(sqlite3* handle, std::string_view table, std::string_view condition,
                                              std::string_view param) {
  return snapshot(handle, table, condition, db::SqlParams{param}, 1);
}

db::DbResult<StoredTable> snapshot_table_rows_with_params(sqlite3* handle, std::string_view table,
                                                          std::string_view condition, const db::SqlParams& params) {
  return snapshot(handle, table, condition, params, 2);
}

std::string encode_stored_tables(const std::vector<StoredTable>& tables) { return json::to_compact_string(tables); }

// Tables come back in the order of `allowed`, not that of the document. Columns the live table
// lacks are dropped with their cells, while live columns missing from the document are not added.
// The first fault rejects the whole document.
Result<std::vector<StoredTable>> check_stored_table_schema(sqlite3* handle, std::string_view json_text,
                                                           const std::vector<std::string_view>& allowed) {
  auto stored = json::read_document<std::vector<StoredTableText>>(json_text, {json::Input::Bytes});
  if (!stored) return damaged();
  std::vector<std::pair<std::size_t, StoredTable>> checked;
  for (StoredTableText& table : stored.value()) {
    auto position = std::find(allowed.begin(), allowed.end(), std::string_view(table.table));
    if (position == allowed.end()) return damaged();
    std::vector<std::string> live;
    {
      auto stmt = db::prepare(handle, "SELECT name FROM pragma_table_info(?1)");
      if (!stmt) return db::to_command_error(stmt.error());
      auto rows = db::db_query_rows(stmt.value(), db::OneText{*position});
      if (!rows) return db::to_command_error(rows.error());
      for (;;) {
        auto row = rows.value().next();
        if (!row) return db::to_command_error(row.error());
        if (!row.value()) break;
        auto name = db::row_text(*row.value(), 0);
        if (!name) return db::to_command_error(name.error());
        live.push_back(std::move(name).value());
      }
    }
    // Each kept column takes the live schema's own name.
    std::vector<std::size_t> kept;
    StoredTable out;
    out.table = std::string(*position);
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      // The match is exact, including case. If no column survives, the table keeps its rows as
      // empty cell lists, which insert_stored_table_rows then writes with DEFAULT VALUES.
      auto found = std::find(live.begin(), live.end(), table.columns[i]);
      if (found == live.end()) continue;
      kept.push_back(i);
      out.columns.push_back(*found);
    }
    for (auto& row : table.rows) {
      // Must come before the cells are picked, since `kept` holds indexes into table.columns and a
      // shorter row would be read past its end.
      if (row.size() != table.columns.size()) return damaged();
      std::vector<StoredCell> cells;
      cells.reserve(kept.size());
      for (std::size_t i : kept) {
        // Only kept cells are converted, so a value that does not read as a StoredCell does no
        // harm in a dropped column.
        auto cell = json::read<StoredCell>(row[i], json::document_options());
        if (!cell) return damaged();
        cells.push_back(std::move(cell).value());
      }
      out.rows.push_back(std::move(cells));
    }
    checked.emplace_back(static_cast<std::size_t>(position - allowed.begin()), std::move(out));
  }
  // Sorting by position in `allowed` lets that list set the order: with {a, b}, a document holding
  // b then a gives a, b. Being stable, it leaves repeated entries of one table in document order.
  std::stable_sort(checked.begin(), checked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<StoredTable> result;
  result.reserve(checked.size());
  for (auto& [_, table] : checked) result.push_back(std::move(table));
  return result;
}

// Gives back SQLite's result code; `index` counts from 1. The cases follow the order of
// StoredCell's alternatives, so a change there must be made here too. Text and bytes are bound
// without a copy, so the cell must outlive the binding.
int bind_stored_cell(sqlite3_stmt* stmt, int index, const StoredCell& cell) {
  switch (cell.index()) {
    case 0: return sqlite3_bind_null(stmt, index);
    case 1: return sqlite3_bind_int64(stmt, index, std::get<1>(cell));
    case 2: return sqlite3_bind_double(stmt, index, std::get<2>(cell));
    case 3: {
      const auto& text = std::get<3>(cell);
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    default: {
      const auto& bytes = std::get<4>(cell).bytes;
      // An empty vector may have a null data pointer, which SQLite would bind as NULL; the
      // zeroblob keeps it a BLOB of length 0.
      return bytes.empty() ? sqlite3_bind_zeroblob(stmt, index, 0)
                           : sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    }
  }
}

namespace {

// Rows per INSERT: each run of the statement opens its cursors, statement
// journal and the lists of the table's CHECK constraints anew, which costs
// more than the row itself on tables of small rows.
constexpr std::size_t kRowsPerInsert = 64;

// For table t with columns a and b and two rows this gives INSERT INTO "t" ("a", "b") VALUES (?,
// ?), (?, ?). The marks number themselves from left to right, row by row, the order in which
// insert_run binds. Needs at least one column and one row.
std::string insert_sql(const StoredTable& table, std::size_t rows) {
  std::string sql = "INSERT INTO " + quote_identifier(table.table) + " (";
  std::string marks = "(";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i) {
      sql += ", ";
      marks += ", ";
    }
    sql += quote_identifier(table.columns[i]);
    marks += "?";
  }
  marks += ")";
  sql += ") VALUES ";
  for (std::size_t r = 0; r < rows; ++r) {
    if (r) sql += ", ";
    sql += marks;
  }
  return sql;
}

// Handles a table without columns, for which SQLite accepts no empty column list. Each row becomes
// one INSERT of the table's defaults.
db::DbResult<void> insert_default_rows(sqlite3* handle, const StoredTable& table) {
  if (table.rows.empty()) return {};
  auto stmt = db::prepare(handle, "INSERT INTO " + quote_identifier(table.table) + " DEFAULT VALUES");
  if (!stmt) return std::move(stmt).error();
  sqlite3_stmt* s = stmt.value().get();
  // The statement has no placeholders, so this is 0 and a row that holds any cell is refused.
  const int count = sqlite3_bind_parameter_count(s);
  for (const auto& row : table.rows) {
    sqlite3_reset(s);
    if (static_cast<int>(row.size()) != count)
      return db::DbError::parameter_count(static_cast<std::int64_t>(row.size()), count);
    auto done = db::execute_stepped(s);
    if (!done) return std::move(done).error();
  }
  return {};
}

// Binds rows [begin, end) to the statement for that many rows and runs it.
template <class StatementFor>
db::DbResult<void> insert_run(sqlite3* handle, StatementFor& statement_for,
                              const std::vector<std::vector<StoredCell>>& rows, std::size_t begin, std::size_t end) {
  auto s = statement_for(end - begin);
  if (!s) return std::move(s).error();
  sqlite3_stmt* stmt = s.value();
  // SQLite refuses new bindings on a statement that has been stepped and not reset, and this one
  // may have served an earlier run.
  sqlite3_reset(stmt);
  // Every cell of the run is bound anew, so the last run's bindings need no
  // clearing.
  int index = 1;
  // The index runs on across rows: with three columns the second row starts at 4. Each row must
  // have exactly the statement's width, which the caller ensures when it picks the run.
  for (std::size_t r = begin; r < end; ++r)
    for (const StoredCell& cell : rows[r])
      if (int rc = bind_stored_cell(stmt, index++, cell); rc != SQLITE_OK) return db::DbError::from_handle(handle, rc);
  auto done = db::execute_stepped(stmt);
  if (!done) return std::move(done).error();
  return {};
}

}  // namespace

// Stops at the first failure and leaves the rows already inserted in place.
db::DbResult<void> insert_stored_table_rows(sqlite3* handle, const StoredTable& table) {
  if (table.columns.empty()) return insert_default_rows(handle, table);
  const std::size_t width = table.columns.size();
  const auto variables =
      static_cast<std::size_t>(std::max(1, sqlite3_limit(handle, SQLITE_LIMIT_VARIABLE_NUMBER, -1)));
  // Keeps a full run within the connection's parameter limit; passing -1 above reads that limit
  // without changing it. With a limit of 999 and 20 columns, 49 rows fit; with 5 columns 199
  // would, so the cap of 64 applies. A table wider than the limit still gets 1, and its prepare
  // reports the error.
  const std::size_t per_insert = std::clamp<std::size_t>(variables / width, 1, kRowsPerInsert);
  // The statement for full runs, and one for a shorter run, prepared when
  // first needed; with no rows the one-row statement is still prepared, so
  // a table or column that does not exist fails as before.
  db::Statement full, shorter;
  std::size_t shorter_rows = 0;
  auto statement_for = [&](std::size_t rows) -> db::DbResult<sqlite3_stmt*> {
    db::Statement& slot = rows == per_insert ? full : shorter;
    // The shorter slot holds one row count at a time, so asking for another finalises the old
    // statement and ends any pointer to it. The full one is compiled once.
    if (!slot || (rows != per_insert && rows != shorter_rows)) {
      auto stmt = db::prepare(handle, insert_sql(table, rows));
      if (!stmt) return std::move(stmt).error();
      slot = std::move(stmt).value();
      if (rows != per_insert) shorter_rows = rows;
    }
    return slot.get();
  };
  if (table.rows.empty()) {
    auto s = statement_for(1);
    if (!s) return std::move(s).error();
    return {};
  }
  const auto& rows = table.rows;
  // Taken before the first run so that a failure which rolled the transaction back can be noticed:
  // the value then goes from 0 to 1, and a retry would commit its rows one by one outside the
  // transaction.
  const int autocommit = sqlite3_get_autocommit(handle);
  std::size_t next = 0;
  // With 150 good rows and 64 per insert the runs are 64, 64 and 22, using two compiled
  // statements.
  while (next < rows.size()) {
    // A run stops before a row of the wrong length, which fails once the
    // rows before it are in, as one INSERT per row would.
    std::size_t end = next;
    while (end < rows.size() && end - next < per_insert && rows[end].size() == width) ++end;
    if (end == next) {
      // Only when the very first row is bad has nothing been prepared yet; compiling here lets a
      // missing table or column be reported ahead of the row's length.
      if (!full && !shorter)
        if (auto s = statement_for(1); !s) return std::move(s).error();
      return db::DbError::parameter_count(static_cast<std::int64_t>(rows[next].size()),
                                          static_cast<std::int64_t>(width));
    }
    auto run = insert_run(handle, statement_for, rows, next, end);
    if (!run) {
      // A run reports a foreign key only at its end, after any later row's
      // own failure. Its statement is undone, so its rows go again one by
      // one, for the outcome of one INSERT per row; not when the failure
      // has ended the caller's transaction.
      if (end - next == 1 || sqlite3_get_autocommit(handle) != autocommit) return std::move(run).error();
      // If every row succeeds alone, the batch's failure is dropped and the loop goes on after
      // this run.
      for (std::size_t r = next; r < end; ++r)
        if (auto one = insert_run(handle, statement_for, rows, r, r + 1); !one) return std::move(one).error();
    }
    next = end;
  }
  return {};
}

}  // namespace quorvane_lib::commands::pdf_history
