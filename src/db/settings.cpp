/*
 * Reads and writes the settings rows that belong to no workspace, and gives two window settings
 * their meaning on top of plain text. Functions taking a raw handle leave locking to the caller.
 * Those taking the database lock it themselves, and since that lock is not re-entrant, they must
 * not be called while a guard is held. A missing row is an ordinary result, not an error.
 */
#include "db/settings.h"

#include <charconv>

#include "core/ids.h"
#include "db/statement.h"

namespace quorvane_lib::db {

namespace {

// IS NULL is needed because = NULL is never true in SQL.
constexpr std::string_view kReadOne = "SELECT value FROM settings WHERE workspace_id IS NULL AND key = ?1";
constexpr std::uint32_t kMinSide = 200;
constexpr std::uint32_t kMaxSide = 32768;

bool side_in_range(std::uint32_t n) { return n >= kMinSide && n <= kMaxSide; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// from_chars accepts neither blanks nor a plus sign, so both are removed first: " +800 " gives
// 800. A number above 4294967295 gives none instead of wrapping.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

Result<std::map<std::string, std::string>> read_global_settings(sqlite3* handle) {
  auto stmt = db::prepare(handle, "SELECT key, value FROM settings WHERE workspace_id IS NULL");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
  if (!rows) return db::to_command_error(rows.error());
  std::map<std::string, std::string> out;
  for (;;) {
    auto row = rows.value().next();
    // The first row that fails ends the read with its error, so a caller never gets a partial map.
    if (!row) return db::to_command_error(row.error());
    if (!row.value()) break;
    auto key = db::row_text(*row.value(), 0);
    if (!key) return db::to_command_error(key.error());
    auto value = db::row_text(*row.value(), 1);
    if (!value) return db::to_command_error(value.error());
    out[std::move(key).value()] = std::move(value).value();
  }
  return out;
}

Result<std::optional<std::string>> read_global_setting(sqlite3* handle, std::string_view key) {
  auto value = db::query_one_sql<db::TextColumn>(handle, kReadOne, db::OneText{key});
  if (!value) {
    // An absent key becomes an empty optional, distinct from a key stored with empty text.
    if (db::is_no_row(value.error())) return std::optional<std::string>();
    return db::to_command_error(value.error());
  }
  return std::optional<std::string>(std::move(value).value());
}

Result<void> write_global_setting(sqlite3* handle, std::string_view key, std::string_view value) {
  // Inserts only when no row matched, so an existing row keeps its id. SQLite counts a matched row
  // as changed even when the value stays the same, so writing an equal value does not insert a
  // second row.
  auto changed = db::execute_sql(handle,
                                 "UPDATE settings SET value = ?2, updated_at = ?3 WHERE workspace_id IS NULL AND key = ?1",
                                 db::ParamList{db::SqlParams{key, value, now_millis()}});
  if (!changed) return db::to_command_error(changed.error());
  if (changed.value() > 0) return ok();
  auto inserted =
      db::execute_sql(handle, "INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES (?1, NULL, ?2, ?3, ?4)",
                      db::ParamList{db::SqlParams{new_id(), key, value, now_millis()}});
  if (!inserted) return db::to_command_error(inserted.error());
  return ok();
}

Result<void> save_window_size(db::Database& database, std::uint32_t width, std::uint32_t height) {
  // A size outside 200 to 32768 on either side is dropped without an error, and the stored one
  // stays.
  if (!side_in_range(width) || !side_in_range(height)) return ok();
  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  std::string value = std::to_string(width) + "x" + std::to_string(height);
  // Unique indexes treat NULLs as distinct, so the conflict target maps a missing workspace to an
  // empty string. It must match a unique index on the same expression, or SQLite rejects the
  // statement.
  auto done = db::execute_sql(guard.value()->get(),
                              "INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES (?1, NULL, ?2, ?3, ?4) "
                              "ON CONFLICT (IFNULL(workspace_id, ''), key) DO UPDATE SET value = ?3, updated_at = ?4",
                              db::ParamList{db::SqlParams{new_id(), "window.size", value, now_millis()}});
  if (!done) return db::to_command_error(done.error());
  return ok();
}

// Splits at the first x: 1280x720 gives the pair, while 800x600x2 leaves 600x2 as the height and
// gives none. The range is tested here too, because write_global_setting can store any text under
// the key.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_window_size(std::string_view text) {
  auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto width = parse_u32(text.substr(0, x));
  auto height = parse_u32(text.substr(x + 1));
  if (!width || !height || !side_in_range(*width) || !side_in_range(*height)) return std::nullopt;
  return std::pair(*width, *height);
}

Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> read_window_size(db::Database& database) {
  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  auto value = read_global_setting(guard.value()->get(), "window.size");
  if (!value) return std::move(value).error();
  if (!value.value()) return std::optional<std::pair<std::uint32_t, std::uint32_t>>();
  return parse_window_size(*value.value());
}

Result<bool> read_float_on_tiling_compositor(db::Database& database) {
  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  auto value = read_global_setting(guard.value()->get(), "window.floatOnTilingCompositor");
  if (!value) return std::move(value).error();
  // Only the exact text false turns this off; an absent key or other text means true.
  return !value.value() || *value.value() != "false";
}

}  // namespace quorvane_lib::db
