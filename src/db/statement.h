// Typed statement operations on the one SQLite connection.
//
// Every statement is compiled for one use and finalised after it, unless a
// StatementReuse scope is open on its connection (see below). The members
// bind positional parameters, step, read columns with strict type checks and
// report every failure as exactly one DbError. Callers hold the database lock
// for the whole life of a statement and of any cursor over it.
#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/result.h"
#include "json/value.h"

namespace quorvane_lib::db {

struct CloseConnection {
  void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

// Finalises a statement, or parks it for the next `prepare` of the same text
// while a StatementReuse scope holds it.
void release_statement(sqlite3_stmt* stmt);

struct FinalizeStatement {
  // A failure reported while finalising is dropped: the statement is gone.
  void operator()(sqlite3_stmt* stmt) const { release_statement(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// While a scope lives, on its thread, a statement of `handle` that is let go
// is reset, has its bindings cleared and waits for the next `prepare` of the
// very same text, which hands it out again instead of compiling it anew; the
// scope finalises the waiting ones when it ends. For a loop that runs the
// same few statements many times under the database lock. A scope opened
// while another is open on the same connection shares the outer one; one on
// another connection does nothing.
class StatementReuse {
 public:
  explicit StatementReuse(sqlite3* handle);
  ~StatementReuse();
  StatementReuse(const StatementReuse&) = delete;
  StatementReuse& operator=(const StatementReuse&) = delete;

 private:
  bool owner_ = false;
};

enum class StorageClass : std::uint8_t { Null, Integer, Real, Text, Blob };
// "Null", "Integer", "Real", "Text", "Blob".
const char* storage_class_name(StorageClass storage);

struct DbError {
  enum class Kind : std::uint8_t {
    NoRow,               // a single-row operation found no row
    ParameterCount,      // given, expected
    ColumnIndex,         // index
    ColumnType,          // index, name, storage
    OutOfRange,          // index, value
    Conversion,          // index, storage, message (a stored value that does not read as its record)
    TextEncoding,        // index, message (the decoder's text)
    ReturnedRows,        // a change produced a row
    MultipleStatements,  // the SQL text holds more than one statement
    Engine,              // code (extended result code), message
  };

  Kind kind = Kind::Engine;
  std::int64_t given = 0;
  std::int64_t expected = 0;
  int index = 0;
  std::string name;
  StorageClass storage = StorageClass::Null;
  std::int64_t value = 0;
  int code = 0;
  std::string message;

  static DbError no_row() {
    DbError e;
    e.kind = Kind::NoRow;
    return e;
  }
  static DbError parameter_count(std::int64_t given, std::int64_t expected);
  static DbError engine(int code, std::string message);
  // A column value of `storage` that its reader could not turn into its
  // record; `message` is the reader's own text.
  static DbError conversion(int index, StorageClass storage, std::string message);
  // The engine's current error on `handle`, `code` when it holds none.
  static DbError from_handle(sqlite3* handle, int code);

  // The text that follows "database error: " in the command error.
  std::string text() const;
  bool operator==(const DbError&) const = default;
};

template <class T>
using DbResult = Result<T, DbError>;

inline bool is_no_row(const DbError& error) { return error.kind == DbError::Kind::NoRow; }
inline CommandError to_command_error(const DbError& error) { return CommandError::database(error.text()); }

template <class T>
Result<T> to_command_result(DbResult<T>&& result) {
  if (!result) return to_command_error(result.error());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(result).value();
  }
}

// ---------------------------------------------------------------------------
// Parameters

// Bytes bound as a BLOB (an empty one is a zero-length BLOB, not NULL).
struct SqlBlob {
  std::string bytes;
};

// One value of a parameter list: text, 64-bit integer, 64-bit float, BLOB or
// NULL. An optional without a value binds NULL; '' binds the empty text.
struct SqlParam {
  std::variant<std::monostate, std::string, std::int64_t, double, SqlBlob> value;

  SqlParam() = default;
  SqlParam(std::nullptr_t) {}
  SqlParam(std::nullopt_t) {}
  SqlParam(std::string text) : value(std::move(text)) {}
  SqlParam(std::string_view text) : value(std::string(text)) {}
  SqlParam(const char* text) : value(std::string(text)) {}
  template <std::integral I>
  SqlParam(I number) : value(static_cast<std::int64_t>(number)) {}
  SqlParam(double number) : value(number) {}
  SqlParam(SqlBlob blob) : value(std::move(blob)) {}
  template <class T>
  SqlParam(const std::optional<T>& maybe) {
    if (maybe) *this = SqlParam(*maybe);
  }
};
using SqlParams = std::vector<SqlParam>;

// The four parameter forms.
struct NoParams {};
struct OneText {
  std::string_view text;
};
struct TwoTexts {
  std::string_view first;
  std::string_view second;
};
struct ParamList {
  const SqlParams& values;
};

DbResult<void> bind_params(sqlite3_stmt* stmt, NoParams);
DbResult<void> bind_params(sqlite3_stmt* stmt, OneText params);
DbResult<void> bind_params(sqlite3_stmt* stmt, TwoTexts params);
DbResult<void> bind_params(sqlite3_stmt* stmt, ParamList params);

// Binds one text at `position` and gives back the engine's result code, for
// statements that the caller steps itself.
int db_bind_text_param(sqlite3_stmt* stmt, int position, std::string_view text);

// ---------------------------------------------------------------------------
// Statements

// Compiles exactly one statement. Text after it other than blanks, comments
// and semicolons fails with MultipleStatements.
DbResult<Statement> prepare(sqlite3* handle, std::string_view sql);

// Runs a script of statements in order, stopping at the first failure.
DbResult<void> execute_batch(sqlite3* handle, std::string_view sql);

// Runs a statement without parameters to its end, ignoring any rows it gives
// (pragmas that answer with their new value, BEGIN, COMMIT).
DbResult<void> run_statement(sqlite3* handle, std::string_view sql);

// ---------------------------------------------------------------------------
// Columns

// A row the statement is positioned on; valid until the next step.
struct Row {
  sqlite3_stmt* stmt = nullptr;
};

DbResult<std::string> row_text(const Row& row, int index);
DbResult<std::optional<std::string>> row_opt_text(const Row& row, int index);
// Stored user text on its way into an answer (titles, contents, names,
// values): an invalid UTF-8 sequence becomes U+FFFD instead of failing the
// read, so one damaged row cannot fail a whole list. Ids and keys, which
// must match exactly, keep the strict readers above.
DbResult<std::string> row_user_text(const Row& row, int index);
DbResult<std::optional<std::string>> row_opt_user_text(const Row& row, int index);
// The bytes of a text column as stored, UTF-8 unchecked: for a stored
// document whose own reader tests the strings it takes.
DbResult<std::string> row_raw_text(const Row& row, int index);
DbResult<std::int64_t> row_int(const Row& row, int index);
DbResult<std::optional<std::int64_t>> row_opt_int(const Row& row, int index);
DbResult<bool> row_bool(const Row& row, int index);
DbResult<std::uint8_t> row_u8(const Row& row, int index);
DbResult<std::optional<std::uint8_t>> row_opt_u8(const Row& row, int index);
DbResult<std::int32_t> row_i32(const Row& row, int index);
DbResult<double> row_number(const Row& row, int index);
DbResult<std::optional<double>> row_opt_number(const Row& row, int index);
DbResult<std::vector<std::uint8_t>> row_blob(const Row& row, int index);
// The same bytes without a copy, valid until the statement steps again.
DbResult<std::string_view> row_blob_view(const Row& row, int index);
StorageClass row_storage(const Row& row, int index);

// Column types for the templates below.
#define QV_DB_COLUMN(Name, Type, reader)                                                   \
  struct Name {                                                                            \
    using value_type = Type;                                                               \
    static DbResult<value_type> read(const Row& row, int index) { return reader(row, index); } \
  };
QV_DB_COLUMN(TextColumn, std::string, row_text)
QV_DB_COLUMN(OptTextColumn, std::optional<std::string>, row_opt_text)
QV_DB_COLUMN(UserTextColumn, std::string, row_user_text)
QV_DB_COLUMN(IntColumn, std::int64_t, row_int)
QV_DB_COLUMN(OptIntColumn, std::optional<std::int64_t>, row_opt_int)
QV_DB_COLUMN(BoolColumn, bool, row_bool)
QV_DB_COLUMN(U8Column, std::uint8_t, row_u8)
QV_DB_COLUMN(OptU8Column, std::optional<std::uint8_t>, row_opt_u8)
QV_DB_COLUMN(I32Column, std::int32_t, row_i32)
QV_DB_COLUMN(NumberColumn, double, row_number)
QV_DB_COLUMN(OptNumberColumn, std::optional<double>, row_opt_number)
#undef QV_DB_COLUMN

// ---------------------------------------------------------------------------
// Generic shapes

// Steps once: a row, or NoRow when done; any other outcome resets the
// statement and is an engine failure.
DbResult<Row> step_single_row(sqlite3_stmt* stmt);
// Resets after a single-row read; later rows are never stepped.
inline void finish_single_row(sqlite3_stmt* stmt) { sqlite3_reset(stmt); }

// One row through the caller's row reader: `reader(const Row&)` gives a
// DbResult of the record.
template <class P, class F>
auto db_query_row(Statement& stmt, const P& params, F&& reader) -> decltype(reader(std::declval<const Row&>())) {
  if (auto bound = bind_params(stmt.get(), params); !bound) return std::move(bound).error();
  auto row = step_single_row(stmt.get());
  if (!row) return std::move(row).error();
  auto record = reader(row.value());
  finish_single_row(stmt.get());
  return record;
}

// Column 0 of the first row.
template <class Col, class P>
DbResult<typename Col::value_type> db_query_one(Statement& stmt, const P& params) {
  return db_query_row(stmt, params, [](const Row& row) { return Col::read(row, 0); });
}

// Columns 0, 1, ... of `row`, read in order; the first column error is
// returned. Also a row reader for `collect_rows` and `db_query_map`.
template <class... Cols>
DbResult<std::tuple<typename Cols::value_type...>> read_columns(const Row& row) {
  std::tuple<std::optional<typename Cols::value_type>...> cells;
  std::optional<DbError> failure;
  int index = 0;
  auto read_one = [&](auto col_tag, auto& cell) {
    using Col = typename decltype(col_tag)::type;
    if (failure) return;
    auto value = Col::read(row, index++);
    if (!value) failure = std::move(value).error();
    else cell = std::move(value).value();
  };
  std::apply([&](auto&... cell) { (read_one(std::type_identity<Cols>{}, cell), ...); }, cells);
  if (failure) return *std::move(failure);
  return std::apply([](auto&... cell) { return std::tuple<typename Cols::value_type...>(std::move(*cell)...); },
                    cells);
}

// The columns of the first row, as `read_columns` reads them.
template <class... Cols, class P>
DbResult<std::tuple<typename Cols::value_type...>> db_query_tuple(Statement& stmt, const P& params) {
  return db_query_row(stmt, params, read_columns<Cols...>);
}

// A change: steps once. A row fails with ReturnedRows; done gives the rows
// this statement inserted, updated or deleted (cascades not counted).
DbResult<std::int64_t> execute_stepped(sqlite3_stmt* stmt);
template <class P>
DbResult<std::int64_t> db_execute(Statement& stmt, const P& params) {
  if (auto bound = bind_params(stmt.get(), params); !bound) return std::move(bound).error();
  return execute_stepped(stmt.get());
}

// A row cursor over a statement the caller prepared; unstepped until the
// first advance. Resets the statement when done, on failure and when dropped.
class Rows {
 public:
  explicit Rows(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Rows(Rows&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Rows& operator=(Rows&&) = delete;
  Rows(const Rows&) = delete;
  ~Rows() {
    if (stmt_) sqlite3_reset(stmt_);
  }
  // The next row, none at the end; after an error or the end the cursor
  // stays ended.
  DbResult<std::optional<Row>> next();

 private:
  sqlite3_stmt* stmt_;
};

template <class P>
DbResult<Rows> db_query_rows(Statement& stmt, const P& params) {
  if (auto bound = bind_params(stmt.get(), params); !bound) return std::move(bound).error();
  return Rows(stmt.get());
}

template <class T>
struct ResultValue;
template <class T, class E>
struct ResultValue<Result<T, E>> {
  using type = T;
};

// Every record of a cursor through the caller's row reader; the first error
// ends it.
template <class F>
auto collect_rows(Rows& rows, F&& reader)
    -> DbResult<std::vector<typename ResultValue<decltype(reader(std::declval<const Row&>()))>::type>> {
  using T = typename ResultValue<decltype(reader(std::declval<const Row&>()))>::type;
  std::vector<T> out;
  for (;;) {
    auto next = rows.next();
    if (!next) return std::move(next).error();
    if (!next.value()) return out;
    auto record = reader(*next.value());
    if (!record) return std::move(record).error();
    out.push_back(std::move(record).value());
  }
}

// A mapped cursor: every advance hands out the reader's record or error.
template <class F>
struct MappedRows {
  Rows rows;
  F reader;
  using Record = typename ResultValue<decltype(std::declval<F&>()(std::declval<const Row&>()))>::type;
  auto next() -> DbResult<std::optional<Record>> {
    auto row = rows.next();
    if (!row) return std::move(row).error();
    if (!row.value()) return std::optional<Record>();
    auto record = reader(*row.value());
    if (!record) return std::move(record).error();
    return std::optional(std::move(record).value());
  }
};

template <class P, class F>
DbResult<MappedRows<std::decay_t<F>>> db_query_map(Statement& stmt, const P& params, F&& reader) {
  auto rows = db_query_rows(stmt, params);
  if (!rows) return std::move(rows).error();
  return MappedRows<std::decay_t<F>>{std::move(rows).value(), std::forward<F>(reader)};
}

// ---------------------------------------------------------------------------
// Named members. Those that differ only in how the caller owns its text are
// one template each (any type that converts to std::string_view).

template <class S>
concept TextLike = std::convertible_to<const S&, std::string_view>;

// Row cursors.
template <TextLike S>
DbResult<Rows> db_query_rows_str(Statement& stmt, const S& text) {
  return db_query_rows(stmt, OneText{text});
}
template <TextLike S>
DbResult<Rows> db_query_rows_string(Statement& stmt, const S& text) {
  return db_query_rows_str(stmt, text);
}
template <TextLike S>
DbResult<Rows> db_query_rows_string_ref(Statement& stmt, const S& text) {
  return db_query_rows_str(stmt, text);
}
inline DbResult<Rows> db_query_rows_params(Statement& stmt, const SqlParams& params) {
  return db_query_rows(stmt, ParamList{params});
}
// For a statement the caller prepared and keeps (the bound list stays until
// the cursor is dropped).
inline DbResult<Rows> db_query_rows_bound(Statement& stmt, const SqlParams& params) {
  return db_query_rows(stmt, ParamList{params});
}
template <TextLike S, class F>
auto db_query_map_by_str(Statement& stmt, const S& text, F&& reader) {
  return db_query_map(stmt, OneText{text}, std::forward<F>(reader));
}
template <TextLike S, class F>
auto db_query_map_by_string(Statement& stmt, const S& text, F&& reader) {
  return db_query_map(stmt, OneText{text}, std::forward<F>(reader));
}

// One value.
template <TextLike S>
DbResult<std::string> db_query_text_by_str(Statement& stmt, const S& text) {
  return db_query_one<TextColumn>(stmt, OneText{text});
}
template <TextLike S>
DbResult<std::string> db_query_text_by_string(Statement& stmt, const S& text) {
  return db_query_text_by_str(stmt, text);
}
inline DbResult<std::string> db_query_text_params(Statement& stmt, const SqlParams& params) {
  return db_query_one<TextColumn>(stmt, ParamList{params});
}
inline DbResult<std::string> db_query_text_noparam(Statement& stmt) {
  return db_query_one<TextColumn>(stmt, NoParams{});
}
template <TextLike S>
DbResult<std::optional<std::string>> db_query_opt_text_by_str(Statement& stmt, const S& text) {
  return db_query_one<OptTextColumn>(stmt, OneText{text});
}
inline DbResult<std::optional<std::string>> db_query_opt_text_params(Statement& stmt, const SqlParams& params) {
  return db_query_one<OptTextColumn>(stmt, ParamList{params});
}
template <TextLike S>
DbResult<std::int64_t> db_query_int_str(Statement& stmt, const S& text) {
  return db_query_one<IntColumn>(stmt, OneText{text});
}
template <TextLike S>
DbResult<std::int64_t> db_query_int_string(Statement& stmt, const S& text) {
  return db_query_int_str(stmt, text);
}
inline DbResult<std::int64_t> db_query_int_params(Statement& stmt, const SqlParams& params) {
  return db_query_one<IntColumn>(stmt, ParamList{params});
}
inline DbResult<std::int64_t> db_query_int_noparam(Statement& stmt) {
  return db_query_one<IntColumn>(stmt, NoParams{});
}
inline DbResult<std::int32_t> db_query_i32_noparam(Statement& stmt) {
  return db_query_one<I32Column>(stmt, NoParams{});
}
template <TextLike S>
DbResult<bool> db_query_exists_str(Statement& stmt, const S& text) {
  return db_query_one<BoolColumn>(stmt, OneText{text});
}
template <TextLike S>
DbResult<bool> db_query_exists_string(Statement& stmt, const S& text) {
  return db_query_exists_str(stmt, text);
}
template <TextLike A, TextLike B>
DbResult<bool> db_query_exists_pair(Statement& stmt, const A& first, const B& second) {
  return db_query_one<BoolColumn>(stmt, TwoTexts{first, second});
}
inline DbResult<bool> db_query_exists_params(Statement& stmt, const SqlParams& params) {
  return db_query_one<BoolColumn>(stmt, ParamList{params});
}
inline DbResult<bool> db_query_bool_noparam(Statement& stmt) { return db_query_one<BoolColumn>(stmt, NoParams{}); }

// One row of typed columns.
template <TextLike S>
DbResult<std::pair<std::string, std::string>> db_query_two_texts(Statement& stmt, const S& text) {
  auto row = db_query_tuple<TextColumn, TextColumn>(stmt, OneText{text});
  if (!row) return std::move(row).error();
  auto& [a, b] = row.value();
  return std::pair(std::move(a), std::move(b));
}
template <TextLike S>
DbResult<std::pair<std::string, std::string>> db_query_two_texts_b(Statement& stmt, const S& text) {
  return db_query_two_texts(stmt, text);
}
// Columns 0 and 2 (for "PRAGMA foreign_key_check": the table and the parent).
DbResult<std::pair<std::string, std::string>> db_query_two_texts_noparam(Statement& stmt);

// Changes.
inline DbResult<std::int64_t> db_execute_params(Statement& stmt, const SqlParams& params) {
  return db_execute(stmt, ParamList{params});
}
template <TextLike S>
DbResult<std::int64_t> db_execute_one_str(Statement& stmt, const S& text) {
  return db_execute(stmt, OneText{text});
}
template <TextLike S>
DbResult<std::int64_t> db_execute_one_string(Statement& stmt, const S& text) {
  return db_execute_one_str(stmt, text);
}
template <TextLike A, TextLike B>
DbResult<std::int64_t> db_execute_pair(Statement& stmt, const A& first, const B& second) {
  return db_execute(stmt, TwoTexts{first, second});
}

// Members with their statement built in: each prepares, runs and finalises it.
DbResult<std::int64_t> delete_page_row(sqlite3* handle, std::string_view page_id);
DbResult<std::int64_t> delete_trashed_pages(sqlite3* handle);
DbResult<std::string> read_block_attributes(sqlite3* handle, std::string_view block_id);
DbResult<std::string> read_global_setting_value(sqlite3* handle, std::string_view key);
DbResult<std::string> set_event_grade(sqlite3* handle, std::string_view event_id,
                                      const std::optional<std::string>& grade_id, std::int64_t updated_at);
DbResult<std::string> bump_page_revision(sqlite3* handle, std::string_view page_id, std::int64_t updated_at);
DbResult<std::int64_t> read_page_revision(sqlite3* handle, std::string_view page_id);
DbResult<std::string> read_pdf_search_body(sqlite3* handle, std::string_view asset_id);
DbResult<bool> pdf_version_unchanged(sqlite3* handle, std::string_view version_id, std::string_view file_path,
                                     std::string_view content_hash, std::int64_t byte_size, std::string_view rows);
DbResult<std::int64_t> next_inserted_page_order(sqlite3* handle, std::string_view asset_id);
// What a PDF version records of its page.
struct PdfPageSource {
  std::string workspace_id;
  std::string title;
  std::optional<std::string> file_path;
};
DbResult<PdfPageSource> load_pdf_page_source(sqlite3* handle, std::string_view page_id);
// The page's newest version: its id, time and file.
struct LatestPdfVersion {
  std::string id;
  std::int64_t created_at = 0;
  std::string file_path;
};
DbResult<LatestPdfVersion> load_latest_pdf_version(sqlite3* handle, std::string_view page_id);
DbResult<std::int64_t> page_in_subtree(sqlite3* handle, std::string_view root_id, std::string_view page_id);
// Over a workspace's event reminders: the largest delay in minutes, and the
// latest start among the events with a fixed reminder time at or before
// `now` (each none when nothing has one).
DbResult<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> load_event_reminder_window(
    sqlite3* handle, std::string_view workspace_id, std::int64_t now);

// The calendar sources' rows, read through statements the caller prepared
// and keeps for a whole synchronisation.
//
// A source row: SELECT id, workspace_id, name, location, kind, subject_id,
// updated_at and the count of its items that still have an event, by id.
struct CalendarSourceRow {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::string location;
  std::string kind;
  std::optional<std::string> subject_id;
  std::int64_t updated_at = 0;
  std::int64_t event_count = 0;
  bool operator==(const CalendarSourceRow&) const = default;
};
DbResult<CalendarSourceRow> load_calendar_source_row(Statement& stmt, std::string_view source_id);
// An item's event id and baseline, by (source id, uid, recurrence id);
// NoRow for an item never imported.
DbResult<std::pair<std::optional<std::string>, std::string>> load_calendar_item_baseline(
    Statement& stmt, std::string_view source_id, std::string_view uid, std::string_view recurrence_id);
// The row of "SELECT * FROM study_events WHERE id=?1" as JSON values by
// column name (`columns` are the statement's names), `updated_at` left out:
// INTEGER as an integer, REAL as a number, TEXT as a string (a damaged byte
// as U+FFFD), BLOB as an array of byte values, NULL as null.
DbResult<std::map<std::string, json::Value, std::less<>>> load_calendar_event_row(
    Statement& stmt, const std::vector<std::string>& columns, std::string_view event_id);

// Prepares `sql` and runs one of the shapes above on it, for callers that do
// not keep the statement.
template <class Col, class P>
DbResult<typename Col::value_type> query_one_sql(sqlite3* handle, std::string_view sql, const P& params) {
  auto stmt = prepare(handle, sql);
  if (!stmt) return std::move(stmt).error();
  return db_query_one<Col>(stmt.value(), params);
}
// Every row of `sql` through the caller's row reader.
template <class P, class F>
auto query_rows_sql(sqlite3* handle, std::string_view sql, const P& params, F&& reader)
    -> decltype(collect_rows(std::declval<Rows&>(), std::forward<F>(reader))) {
  auto stmt = prepare(handle, sql);
  if (!stmt) return std::move(stmt).error();
  auto rows = db_query_rows(stmt.value(), params);
  if (!rows) return std::move(rows).error();
  return collect_rows(rows.value(), std::forward<F>(reader));
}
template <class P>
DbResult<std::int64_t> execute_sql(sqlite3* handle, std::string_view sql, const P& params) {
  auto stmt = prepare(handle, sql);
  if (!stmt) return std::move(stmt).error();
  return db_execute(stmt.value(), params);
}

}  // namespace quorvane_lib::db

// Propagates the DbError of an expression as a Database CommandError.
#define QV_TRY_DB(expr)                                                       \
  do {                                                                        \
    auto qv_try_db_result_ = (expr);                                          \
    if (!qv_try_db_result_) return ::quorvane_lib::db::to_command_error(qv_try_db_result_.error()); \
  } while (0)
