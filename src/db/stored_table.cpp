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

CommandError damaged() { return CommandError::invalid(translate("error.version_damaged")); }

db::DbResult<StoredTable> snapshot(sqlite3* handle, std::string_view table, std::string_view condition,
                                   const db::SqlParams& params, int expected_params) {
  std::string sql = "SELECT * FROM " + std::string(table) + " WHERE " + std::string(condition);
  auto stmt = db::prepare(handle, sql);
  if (!stmt) return std::move(stmt).error();
  sqlite3_stmt* s = stmt.value().get();
  if (sqlite3_bind_parameter_count(s) != expected_params)
    return db::DbError::parameter_count(static_cast<std::int64_t>(params.size()), sqlite3_bind_parameter_count(s));
  StoredTable out;
  out.table = std::string(table);
  const int n = sqlite3_column_count(s);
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
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_NULL: cells.emplace_back(std::monostate{}); break;
        case SQLITE_INTEGER: cells.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(s, i))); break;
        case SQLITE_FLOAT: cells.emplace_back(sqlite3_column_double(s, i)); break;
        case SQLITE_TEXT: {
          auto text = db::row_text(*row.value(), i);
          if (!text) return std::move(text).error();
          cells.emplace_back(std::move(text).value());
          break;
        }
        default: {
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
      auto found = std::find(live.begin(), live.end(), table.columns[i]);
      if (found == live.end()) continue;
      kept.push_back(i);
      out.columns.push_back(*found);
    }
    for (auto& row : table.rows) {
      if (row.size() != table.columns.size()) return damaged();
      std::vector<StoredCell> cells;
      cells.reserve(kept.size());
      for (std::size_t i : kept) {
        auto cell = json::read<StoredCell>(row[i], json::document_options());
        if (!cell) return damaged();
        cells.push_back(std::move(cell).value());
      }
      out.rows.push_back(std::move(cells));
    }
    checked.emplace_back(static_cast<std::size_t>(position - allowed.begin()), std::move(out));
  }
  std::stable_sort(checked.begin(), checked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<StoredTable> result;
  result.reserve(checked.size());
  for (auto& [_, table] : checked) result.push_back(std::move(table));
  return result;
}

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
      return bytes.empty() ? sqlite3_bind_zeroblob(stmt, index, 0)
                           : sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    }
  }
}

db::DbResult<void> insert_stored_table_rows(sqlite3* handle, const StoredTable& table) {
  std::string sql = "INSERT INTO " + quote_identifier(table.table) + " (";
  std::string marks;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i) {
      sql += ", ";
      marks += ", ";
    }
    sql += quote_identifier(table.columns[i]);
    marks += "?";
  }
  sql += ") VALUES (" + marks + ")";
  if (table.columns.empty()) {
    if (table.rows.empty()) return {};
    sql = "INSERT INTO " + quote_identifier(table.table) + " DEFAULT VALUES";
  }
  auto stmt = db::prepare(handle, sql);
  if (!stmt) return std::move(stmt).error();
  sqlite3_stmt* s = stmt.value().get();
  const int count = sqlite3_bind_parameter_count(s);
  // Every cell of a row is bound anew, so the last row's bindings need no
  // clearing.
  for (const auto& row : table.rows) {
    sqlite3_reset(s);
    if (static_cast<int>(row.size()) != count) return db::DbError::parameter_count(static_cast<std::int64_t>(row.size()), count);
    for (int i = 0; i < count; ++i)
      if (int rc = bind_stored_cell(s, i + 1, row[i]); rc != SQLITE_OK) return db::DbError::from_handle(handle, rc);
    auto done = db::execute_stepped(s);
    if (!done) return std::move(done).error();
  }
  return {};
}

}  // namespace quorvane_lib::commands::pdf_history
