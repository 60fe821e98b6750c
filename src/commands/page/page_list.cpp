#include "commands/page/page_list.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "commands/page/page_record.h"
#include "db/statement.h"
#include "json/utf8.h"
#include "json/write.h"

namespace quorvane_lib::commands::page {

namespace {

constexpr std::string_view kListed = " FROM pages WHERE workspace_id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kOrder = " ORDER BY page_type = 'folder' DESC, sort_order, title, rowid";

// The list read record by record with the sort left to SQL: the answer for
// a workspace that holds a row the direct writer below does not take (a
// damaged text, a value of another type), with the readers' mends and errors.
Result<std::string> list_pages_by_records(sqlite3* conn, std::string_view workspace_id) {
  auto stmt = db::prepare(conn, "SELECT " + std::string(page_columns) + std::string(kListed) + std::string(kOrder));
  if (!stmt) return db::to_command_error(stmt.error());
  auto pages = db::db_query_map(stmt.value(), db::OneText{workspace_id}, read_page_row);
  if (!pages) return db::to_command_error(pages.error());
  std::string out = "[";
  for (bool first = true;; first = false) {
    auto page = pages->next();
    if (!page) return db::to_command_error(page.error());
    if (!page.value()) break;
    if (!first) out += ",";
    append_page_json(out, *page.value());
  }
  out += "]";
  return out;
}

// The row's columns, as selected below: the rowid, then page_columns.
enum Column : int {
  kRowid,
  kId,
  kWorkspace,
  kParent,
  kTitle,
  kType,
  kFilePath,
  kPaper,
  kIcon,
  kSortOrder,
  kFavorite,
  kUpdated,
  kMode,
  kPaperSize,
  kOrientation,
  kMargin,
  kNumbering,
  kCreated,
};

std::string_view text_of(sqlite3_stmt* s, int i) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return {bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i))};
}

// Printable ASCII with no quote or backslash, written as it is.
bool plain_ascii(std::string_view text) {
  std::size_t i = json::plain_word_run_end(text.data(), text.size(), 0);
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return false;
  }
  return true;
}

// Writers of one cell; false when the record reader would mend or refuse it.
bool put_text(std::string& out, sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) != SQLITE_TEXT) return false;
  std::string_view text = text_of(s, i);
  if (plain_ascii(text)) {
    // Nothing to escape or check: ids, names and the fixed words.
    out += '"';
    out += text;
    out += '"';
    return true;
  }
  if (!json::is_valid_utf8(text)) return false;
  json::append_string(out, text);
  return true;
}

bool put_opt_text(std::string& out, sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) != SQLITE_NULL) return put_text(out, s, i);
  out += "null";
  return true;
}

bool put_int(std::string& out, sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) != SQLITE_INTEGER) return false;
  json::append_i64(out, sqlite3_column_int64(s, i));
  return true;
}

// One page as append_page_json writes its record.
bool put_page(std::string& out, sqlite3_stmt* s) {
  out += "{\"id\":";
  if (!put_text(out, s, kId)) return false;
  out += ",\"workspaceId\":";
  if (!put_text(out, s, kWorkspace)) return false;
  out += ",\"parentId\":";
  if (!put_opt_text(out, s, kParent)) return false;
  out += ",\"title\":";
  if (!put_text(out, s, kTitle)) return false;
  out += ",\"pageType\":";
  if (!put_text(out, s, kType)) return false;
  out += ",\"filePath\":";
  if (!put_opt_text(out, s, kFilePath)) return false;
  out += ",\"paperStyle\":";
  if (!put_text(out, s, kPaper)) return false;
  out += ",\"icon\":";
  if (!put_opt_text(out, s, kIcon)) return false;
  out += ",\"sortOrder\":";
  if (!put_int(out, s, kSortOrder)) return false;
  if (sqlite3_column_type(s, kFavorite) != SQLITE_INTEGER) return false;
  out += sqlite3_column_int64(s, kFavorite) != 0 ? ",\"isFavorite\":true" : ",\"isFavorite\":false";
  out += ",\"createdAt\":";
  if (!put_int(out, s, kCreated)) return false;
  out += ",\"updatedAt\":";
  if (!put_int(out, s, kUpdated)) return false;
  out += ",\"layout\":{\"mode\":";
  if (!put_text(out, s, kMode)) return false;
  out += ",\"paperSize\":";
  if (!put_text(out, s, kPaperSize)) return false;
  out += ",\"orientation\":";
  if (!put_text(out, s, kOrientation)) return false;
  out += ",\"marginMm\":";
  switch (sqlite3_column_type(s, kMargin)) {
    case SQLITE_FLOAT: json::append_f64(out, sqlite3_column_double(s, kMargin)); break;
    case SQLITE_INTEGER: json::append_f64(out, static_cast<double>(sqlite3_column_int64(s, kMargin))); break;
    default: return false;
  }
  out += "},\"headingNumbering\":";
  if (!put_text(out, s, kNumbering)) return false;
  out += "}";
  return true;
}

// The place of one listed page: the order's keys and where its record
// lies in the unsorted text.
struct Listed {
  bool folder;
  std::int64_t sort_order;
  std::uint32_t title_at, title_size;
  std::int64_t rowid;
  std::uint32_t record_at, record_size;
};

}  // namespace

// Each page is written straight from its row, in the order the rows come,
// and the records are then put in the list's order by their keys: the
// engine's sort copied every whole row and compared them field by field,
// which cost more than writing them. The order is kOrder's: folders first,
// then the sort order, the title's bytes (the engine's binary collation)
// and the insertion.
Result<std::string> list_pages_body(sqlite3* conn, std::string_view workspace_id) {
  auto stmt = db::prepare(conn, "SELECT rowid, " + std::string(page_columns) + std::string(kListed));
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::OneText{workspace_id});
  if (!rows) return db::to_command_error(rows.error());
  sqlite3_stmt* s = stmt.value().get();
  std::string records;
  std::string titles;
  std::vector<Listed> listed;
  for (;;) {
    auto row = rows->next();
    if (!row) return db::to_command_error(row.error());
    if (!row.value()) break;
    const std::size_t at = records.size();
    if (!put_page(records, s)) return list_pages_by_records(conn, workspace_id);
    // put_page took these columns only with these types.
    std::string_view title = text_of(s, kTitle);
    if (records.size() > UINT32_MAX || titles.size() + title.size() > UINT32_MAX)
      return list_pages_by_records(conn, workspace_id);
    listed.push_back({text_of(s, kType) == "folder", sqlite3_column_int64(s, kSortOrder),
                      static_cast<std::uint32_t>(titles.size()), static_cast<std::uint32_t>(title.size()),
                      sqlite3_column_int64(s, kRowid), static_cast<std::uint32_t>(at),
                      static_cast<std::uint32_t>(records.size() - at)});
    titles.append(title);
  }
  auto title_of = [&](const Listed& p) { return std::string_view(titles).substr(p.title_at, p.title_size); };
  std::sort(listed.begin(), listed.end(), [&](const Listed& a, const Listed& b) {
    if (a.folder != b.folder) return a.folder;
    if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
    if (int c = title_of(a).compare(title_of(b)); c != 0) return c < 0;
    return a.rowid < b.rowid;
  });
  std::string out;
  out.reserve(records.size() + listed.size() + 2);
  out += "[";
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (i) out += ",";
    out.append(records, listed[i].record_at, listed[i].record_size);
  }
  out += "]";
  return out;
}

}  // namespace quorvane_lib::commands::page
