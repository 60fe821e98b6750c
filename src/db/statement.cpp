/*
 * Turns SQL text into prepared SQLite statements, fills in their parameters, steps them and reads
 * typed columns, with failures handed back as DbError values. The usual path is prepare, then
 * bind_params, then one of the stepping functions, then the row readers. A Row only borrows its
 * statement, so its columns must be read before the next step or reset. While a StatementReuse
 * scope is open on a thread, prepare and release_statement share its pool, so a repeated text is
 * compiled once and handed out again. The fixed queries near the end are built on these same
 * steps.
 */
#include "db/statement.h"

#include <cstring>
#include <functional>
#include <unordered_map>

#include "db/pdf_version_row.h"
#include "json/utf8.h"

namespace quorvane_lib::db {

namespace {

// True for the bit pattern 10xxxxxx: 0xA9 & 0xC0 is 0x80, while the lead byte 0xC3 gives 0xC0.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The first UTF-8 fault of `s` in the decoder's own words, none when valid:
// "invalid utf-8 sequence of N bytes from index I" when N bytes cannot start
// a character, "incomplete utf-8 byte sequence from index I" when the text
// ends inside one.
std::optional<std::string> utf8_fault(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // Both helpers capture i by reference, and i moves only past whole characters, so the reported
  // index is the start of the faulty one, not the byte where the check stopped.
  auto invalid = [&](std::size_t len) {
    return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " + std::to_string(i);
  };
  auto incomplete = [&] { return "incomplete utf-8 byte sequence from index " + std::to_string(i); };
  while (i < n) {
    unsigned char c = at(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Zero marks bytes that cannot start a character: 0x80 to 0xBF are continuations, 0xC0 and
    // 0xC1 could only begin overlong forms, and 0xF5 upwards would pass U+10FFFF.
    int width = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (width == 0) return invalid(1);
    if (i + 1 >= n) return incomplete();
    unsigned char c1 = at(i + 1);
    // Four lead bytes narrow the range of the second byte. 0xE0 and 0xF0 raise the lower end to
    // shut out overlong forms, 0xED lowers the upper end to shut out the surrogates, and 0xF4 does
    // so to stop at U+10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    else if (c == 0xED) hi = 0x9F;
    else if (c == 0xF0) lo = 0x90;
    else if (c == 0xF4) hi = 0x8F;
    if (c1 < lo || c1 > hi) return invalid(1);
    // By now k bytes have been accepted, so k is the length to report. E2 82 41 gives "invalid
    // utf-8 sequence of 2 bytes from index 0", while E2 82 at the end of the text is incomplete.
    for (int k = 2; k < width; ++k) {
      if (i + k >= n) return incomplete();
      if (!is_continuation(at(i + k))) return invalid(static_cast<std::size_t>(k));
    }
    i += static_cast<std::size_t>(width);
  }
  return std::nullopt;
}

// Keeps the storage class found in the row, so that the message can name it beside the column.
// SQLite may return a null name when memory runs out, which becomes the empty text.
DbError column_type_error(const Row& row, int index, StorageClass storage) {
  DbError e;
  e.kind = DbError::Kind::ColumnType;
  e.index = index;
  const char* name = sqlite3_column_name(row.stmt, index);
  e.name = name ? name : "";
  e.storage = storage;
  return e;
}

// The storage class of a column after the index check.
DbResult<StorageClass> checked_storage(const Row& row, int index) {
  // SQLite leaves the result undefined for a column outside the row, so the index has to be
  // refused before any sqlite3_column call.
  if (index < 0 || index >= sqlite3_column_count(row.stmt)) {
    DbError e;
    e.kind = DbError::Kind::ColumnIndex;
    e.index = index;
    return e;
  }
  return row_storage(row, index);
}

// Carries the full 64-bit value, since the narrow type that refused it could not hold it.
DbError out_of_range(int index, std::int64_t value) {
  DbError e;
  e.kind = DbError::Kind::OutOfRange;
  e.index = index;
  e.value = value;
  return e;
}

// The text must be fetched before the size: the first call may convert the value to UTF-8, and the
// second then gives the length of that form. Using the size also keeps zero bytes inside the text.
std::string column_bytes(const Row& row, int index) {
  const unsigned char* text = sqlite3_column_text(row.stmt, index);
  int size = sqlite3_column_bytes(row.stmt, index);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

DbResult<void> bind_text_at(sqlite3_stmt* stmt, int position, std::string_view text) {
  int rc = db_bind_text_param(stmt, position, text);
  if (rc != SQLITE_OK) return DbError::from_handle(sqlite3_db_handle(stmt), rc);
  return {};
}

// Decides whether what follows the first statement can be ignored: blanks, semicolons and comments
// can. " ; -- done" is blank, "; SELECT 2" is not.
bool is_blank_tail(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ';') {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      // A line comment with no line break runs to the end of the text, and so does an unclosed
      // block comment below.
      std::size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (sql.substr(i, 2) == "/*") {
      std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      return false;
    }
  }
  return true;
}

// The is_transparent mark, together with std::equal_to<>, lets the map be searched with a
// string_view, so a lookup does not build a std::string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The statements of one StatementReuse scope: those waiting by their text,
// and those handed out with the text they wait under once let go.
struct ReusePool {
  // The one connection the pool serves; a prepared statement belongs to its connection and cannot
  // run on another.
  sqlite3* handle = nullptr;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>> idle;
  // Points at the list inside idle. An unordered_map keeps its elements in place when it grows,
  // and no entry of idle is erased while the pool lives, so the pointer stays valid.
  std::unordered_map<sqlite3_stmt*, std::vector<sqlite3_stmt*>*> handed_out;
};

// One pool per thread, so no lock is taken. A statement finds its way back only when it is
// released on the thread that prepared it.
thread_local ReusePool* active_pool = nullptr;

// None when no scope is open or the scope serves another connection; prepare then works without
// reuse.
ReusePool* pool_for(sqlite3* handle) {
  return active_pool && active_pool->handle == handle ? active_pool : nullptr;
}

}  // namespace

// Gives a pooled statement back to the list for its text and finalises any other one. The caller
// must not use the pointer afterwards, as the next prepare of the same text may hand it out.
void release_statement(sqlite3_stmt* stmt) {
  if (active_pool) {
    auto out = active_pool->handed_out.find(stmt);
    if (out != active_pool->handed_out.end()) {
      // The reset ends the run and frees the statement for another. It leaves bound values in
      // place, so they are cleared separately and cannot carry over to the next user.
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
      out->second->push_back(stmt);
      active_pool->handed_out.erase(out);
      return;
    }
  }
  sqlite3_finalize(stmt);
}

// Only the outermost scope on a thread creates a pool. An inner one leaves owner_ unset and
// changes nothing, even when it names another connection.
StatementReuse::StatementReuse(sqlite3* handle) {
  if (active_pool) return;
  active_pool = new ReusePool{handle, {}, {}};
  owner_ = true;
}

StatementReuse::~StatementReuse() {
  if (!owner_) return;
  // The pool is taken out of active_pool first, so a statement released later finds no pool and is
  // finalised instead of being put on a deleted list.
  ReusePool* pool = std::exchange(active_pool, nullptr);
  // Statements still handed out are finalised by their owners as usual.
  for (auto& [text, waiting] : pool->idle)
    for (sqlite3_stmt* stmt : waiting) sqlite3_finalize(stmt);
  delete pool;
}

const char* storage_class_name(StorageClass storage) {
  switch (storage) {
    case StorageClass::Null: return "Null";
    case StorageClass::Integer: return "Integer";
    case StorageClass::Real: return "Real";
    case StorageClass::Text: return "Text";
    case StorageClass::Blob: return "Blob";
  }
  // Reached only by a value outside the enumeration; it also gives compilers a return on that
  // path.
  return "Null";
}

DbError DbError::parameter_count(std::int64_t given, std::int64_t expected) {
  DbError e;
  e.kind = Kind::ParameterCount;
  e.given = given;
  e.expected = expected;
  return e;
}

DbError DbError::engine(int code, std::string message) {
  DbError e;
  e.kind = Kind::Engine;
  e.code = code;
  e.message = std::move(message);
  return e;
}

DbError DbError::conversion(int index, StorageClass storage, std::string message) {
  DbError e;
  e.kind = Kind::Conversion;
  e.index = index;
  e.storage = storage;
  e.message = std::move(message);
  return e;
}

// Must be called before another call on the same connection, because SQLite keeps only the latest
// error code and message there.
DbError DbError::from_handle(sqlite3* handle, int code) {
  int extended = handle ? sqlite3_extended_errcode(handle) : 0;
  // The extended code is used only when its low byte agrees with the code just returned. 2067 &
  // 0xFF is 19, so a unique-key failure reported as 19 is kept as 2067; a leftover code of another
  // kind is dropped.
  if (extended == SQLITE_OK || (extended & 0xFF) != (code & 0xFF)) extended = code;
  const char* message = handle ? sqlite3_errmsg(handle) : nullptr;
  return engine(extended, message ? message : "");
}

// Builds the message from the fields that belong to the kind, so a kind set without its fields
// would print their defaults. One value for two parameters reads "Wrong number of parameters
// passed to query. Got 1, needed 2".
std::string DbError::text() const {
  switch (kind) {
    case Kind::NoRow: return "Query returned no rows";
    case Kind::ParameterCount:
      return "Wrong number of parameters passed to query. Got " + std::to_string(given) + ", needed " +
             std::to_string(expected);
    case Kind::ColumnIndex: return "Invalid column index: " + std::to_string(index);
    case Kind::ColumnType:
      return std::string("Invalid column type ") + storage_class_name(storage) + " at index: " + std::to_string(index) +
             ", name: " + name;
    case Kind::OutOfRange: return "Integer " + std::to_string(value) + " out of range at index " + std::to_string(index);
    case Kind::Conversion:
      return std::string("Conversion error from type ") + storage_class_name(storage) + " at index: " +
             std::to_string(index) + ", " + message;
    case Kind::TextEncoding: return message;
    case Kind::ReturnedRows: return "Execute returned results - did you mean to call query?";
    case Kind::MultipleStatements: return "Multiple statements provided";
    case Kind::Engine:
      if (!message.empty()) return message;
      // Without a message from the connection, SQLite's general text for the code is used: 5 gives
      // "Error code 5: database is locked".
      return "Error code " + std::to_string(code) + ": " + sqlite3_errstr(code);
  }
  return message;
}

// --- parameters -------------------------------------------------------------

int db_bind_text_param(sqlite3_stmt* stmt, int position, std::string_view text) {
  // A pointer is needed even for the empty text, or it would bind NULL.
  static const char empty[] = "";
  const char* data = text.empty() ? empty : text.data();
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may go away
  // before the statement is stepped.
  return sqlite3_bind_text64(stmt, position, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// A statement that has parameters is refused here, since SQLite would otherwise run it with NULL
// in their place.
DbResult<void> bind_params(sqlite3_stmt* stmt, NoParams) {
  int expected = sqlite3_bind_parameter_count(stmt);
  if (expected != 0) return DbError::parameter_count(0, expected);
  return {};
}

// The text is bound before a surplus of parameters is reported, so when both go wrong the binding
// error is the one returned. With no parameter at all there is nothing to bind and the count error
// comes first.
DbResult<void> bind_params(sqlite3_stmt* stmt, OneText params) {
  int expected = sqlite3_bind_parameter_count(stmt);
  if (expected == 0) return DbError::parameter_count(1, 0);
  if (auto bound = bind_text_at(stmt, 1, params.text); !bound) return bound;
  if (expected != 1) return DbError::parameter_count(1, expected);
  return {};
}

// Here the count is checked before anything is bound, so a mismatch leaves the statement's
// bindings as they were.
DbResult<void> bind_params(sqlite3_stmt* stmt, TwoTexts params) {
  int expected = sqlite3_bind_parameter_count(stmt);
  if (expected != 2) return DbError::parameter_count(2, expected);
  if (auto bound = bind_text_at(stmt, 1, params.first); !bound) return bound;
  return bind_text_at(stmt, 2, params.second);
}

// Binds the values in list order, ?1 first, after checking that there is exactly one per
// parameter. A failure midway returns at once and leaves the earlier values bound.
DbResult<void> bind_params(sqlite3_stmt* stmt, ParamList params) {
  int expected = sqlite3_bind_parameter_count(stmt);
  if (static_cast<std::int64_t>(params.values.size()) != expected)
    return DbError::parameter_count(static_cast<std::int64_t>(params.values.size()), expected);
  // SQLite counts parameters from 1, so the position is raised before its first use.
  int position = 0;
  for (const SqlParam& param : params.values) {
    ++position;
    int rc = SQLITE_OK;
    if (auto* text = std::get_if<std::string>(&param.value)) {
      rc = db_bind_text_param(stmt, position, *text);
    } else if (auto* number = std::get_if<std::int64_t>(&param.value)) {
      rc = sqlite3_bind_int64(stmt, position, *number);
    } else if (auto* real = std::get_if<double>(&param.value)) {
      rc = sqlite3_bind_double(stmt, position, *real);
    } else if (auto* blob = std::get_if<SqlBlob>(&param.value)) {
      // A null pointer would bind NULL, so the empty BLOB gets a real one.
      static const char empty[1] = {};
      const char* data = blob->bytes.empty() ? empty : blob->bytes.data();
      rc = sqlite3_bind_blob64(stmt, position, data, blob->bytes.size(), SQLITE_TRANSIENT);
    } else {
      // A value that is none of the four kinds above is bound as NULL.
      rc = sqlite3_bind_null(stmt, position);
    }
    if (rc != SQLITE_OK) return DbError::from_handle(sqlite3_db_handle(stmt), rc);
  }
  return {};
}

// --- statements -------------------------------------------------------------

DbResult<Statement> prepare(sqlite3* handle, std::string_view sql) {
  // The pool is keyed by the exact text, so "SELECT 1" and "SELECT 1;" are kept apart.
  ReusePool* pool = pool_for(handle);
  if (pool) {
    auto waiting = pool->idle.find(sql);
    // The list can exist and still be empty when its statements are all in use. A further one is
    // then compiled, and both end up in the same list once released.
    if (waiting != pool->idle.end() && !waiting->second.empty()) {
      sqlite3_stmt* reused = waiting->second.back();
      waiting->second.pop_back();
      // Records where the statement goes on release; without this entry it would be finalised and
      // lost to the pool.
      pool->handed_out.emplace(reused, &waiting->second);
      return Statement(reused);
    }
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(handle, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  // Wrapped before the checks, so that the early returns below leave the statement with an owner.
  Statement stmt(raw);
  if (rc != SQLITE_OK) return DbError::from_handle(handle, rc);
  // Blank or comment-only text compiles without an error but yields a null statement.
  if (!stmt) return DbError::engine(SQLITE_MISUSE, "the statement text holds no statement");
  // SQLite compiles the first statement only and sets tail just past it. For "SELECT 1; SELECT 2"
  // used is 9 and the rest is not blank, so the text is refused instead of the second half being
  // dropped silently.
  std::size_t used = tail ? static_cast<std::size_t>(tail - sql.data()) : sql.size();
  if (used < sql.size() && !is_blank_tail(sql.substr(used))) {
    DbError e;
    e.kind = DbError::Kind::MultipleStatements;
    return e;
  }
  // A new statement is registered only after the checks have passed, so a refused text never
  // enters the pool. The std::string key is built only for a text seen for the first time.
  if (pool) {
    auto waiting = pool->idle.find(sql);
    if (waiting == pool->idle.end()) waiting = pool->idle.try_emplace(std::string(sql)).first;
    pool->handed_out.emplace(stmt.get(), &waiting->second);
  }
  return stmt;
}

// Runs the statements of the text in turn through sqlite3_exec, without the pool, and stops at the
// first failure. What ran before that is not undone here, so a caller that needs all or nothing
// must open a transaction.
DbResult<void> execute_batch(sqlite3* handle, std::string_view sql) {
  // sqlite3_exec reads up to a zero byte, which a string_view does not promise, hence the copy.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(handle, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  DbError e = DbError::from_handle(handle, rc);
  // The message is allocated by SQLite and has to be given back with sqlite3_free once copied.
  if (message) {
    e.message = message;
    sqlite3_free(message);
  }
  return e;
}

// Steps one statement to its end and throws its rows away, so it also suits statements that answer
// with a row. No parameters are bound, and SQLite would read any in the text as NULL.
DbResult<void> run_statement(sqlite3* handle, std::string_view sql) {
  auto stmt = prepare(handle, sql);
  if (!stmt) return std::move(stmt).error();
  for (;;) {
    int rc = sqlite3_step(stmt.value().get());
    if (rc == SQLITE_ROW) continue;
    if (rc == SQLITE_DONE) return {};
    return DbError::from_handle(handle, rc);
  }
}

// --- columns ----------------------------------------------------------------

StorageClass row_storage(const Row& row, int index) {
  // Gives the class of the value stored in this row, which in SQLite may differ from the declared
  // column type. The index is not checked here; readers that need the check go through
  // checked_storage.
  switch (sqlite3_column_type(row.stmt, index)) {
    case SQLITE_INTEGER: return StorageClass::Integer;
    case SQLITE_FLOAT: return StorageClass::Real;
    case SQLITE_TEXT: return StorageClass::Text;
    case SQLITE_BLOB: return StorageClass::Blob;
    default: return StorageClass::Null;
  }
}

namespace {

// The bytes of a text column, after the index and type checks.
DbResult<std::string> text_bytes(const Row& row, int index) {
  auto storage = checked_storage(row, index);
  if (!storage) return std::move(storage).error();
  // Numbers are not turned into text: an integer 42 in the column is a type error, although SQLite
  // itself would convert it.
  if (storage.value() != StorageClass::Text) return column_type_error(row, index, storage.value());
  return column_bytes(row, index);
}

// NULL as none, any other value through `read`.
DbResult<std::optional<std::string>> optional_text(const Row& row, int index,
                                                   DbResult<std::string> (*read)(const Row&, int)) {
  auto storage = checked_storage(row, index);
  if (!storage) return std::move(storage).error();
  if (storage.value() == StorageClass::Null) return std::optional<std::string>();
  auto text = read(row, index);
  if (!text) return std::move(text).error();
  return std::optional(std::move(text).value());
}

}  // namespace

// The strict reader: text that is not valid UTF-8 is an error, and its message gives the place of
// the first fault.
DbResult<std::string> row_text(const Row& row, int index) {
  auto text = text_bytes(row, index);
  if (!text) return text;
  if (auto fault = utf8_fault(text.value())) {
    DbError e;
    e.kind = DbError::Kind::TextEncoding;
    e.index = index;
    e.message = std::move(*fault);
    return e;
  }
  return text;
}

// Only NULL becomes none; an empty text stays an empty text, and a faulty one is still an error.
DbResult<std::optional<std::string>> row_opt_text(const Row& row, int index) {
  return optional_text(row, index, row_text);
}

// The tolerant reader: the same index and type checks as row_text, but invalid UTF-8 is repaired
// instead of failing the read. Valid text comes back unchanged.
DbResult<std::string> row_user_text(const Row& row, int index) {
  auto text = text_bytes(row, index);
  if (!text || json::is_valid_utf8(text.value())) return text;
  return json::to_valid_utf8(text.value());
}

DbResult<std::optional<std::string>> row_opt_user_text(const Row& row, int index) {
  return optional_text(row, index, row_user_text);
}

// Skips the UTF-8 check altogether, so the caller may receive bytes that are not valid text.
DbResult<std::string> row_raw_text(const Row& row, int index) { return text_bytes(row, index); }

// Accepts stored integers only. A real 3.0 or the text "3" is a type error, and so is NULL, for
// which row_opt_int exists.
DbResult<std::int64_t> row_int(const Row& row, int index) {
  auto storage = checked_storage(row, index);
  if (!storage) return std::move(storage).error();
  if (storage.value() != StorageClass::Integer) return column_type_error(row, index, storage.value());
  return static_cast<std::int64_t>(sqlite3_column_int64(row.stmt, index));
}

DbResult<std::optional<std::int64_t>> row_opt_int(const Row& row, int index) {
  auto storage = checked_storage(row, index);
  if (!storage) return std::move(storage).error();
  if (storage.value() == StorageClass::Null) return std::optional<std::int64_t>();
  auto value = row_int(row, index);
  if (!value) return std::move(value).error();
  return std::optional(value.value());
}

// Any integer other than 0 is true, including 2 and -1.
DbResult<bool> row_bool(const Row& row, int index) {
  auto value = row_int(row, index);
  if (!value) return std::move(value).error();
  return value.value() != 0;
}

// The range is tested on the 64-bit value, before the cast: 256 would otherwise wrap to 0 and pass
// unnoticed.
DbResult<std::uint8_t> row_u8(const Row& row, int index) {
  auto value = row_int(row, index);
  if (!value) return std::move(value).error();
  if (value.value() < 0 || value.value() > 255) return out_of_range(index, value.value());
  return static_cast<std::uint8_t>(value.value());
}

DbResult<std::optional<std::uint8_t>> row_opt_u8(const Row& row, int index) {
  auto storage = checked_storage(row, index);
  if (!storage) return std::move(storage).error();
  if (storage.value() == StorageClass::Null) return std::optional<std::uint8_t>();
  auto value = row_u8(row, index);
  if (!value) return std::move(value).error();
  return std::optional(value.value());
}

// As with row_u8, the bounds are checked before narrowing, so 2147483648 is an error and not a
// negative number.
DbResult<std::int32_t> row_i32(const Row& row, int index) {
  auto value = row_int(row, index);
  if (!value) return std::move(value).error();
  if (value.value() < INT32_MIN || value.value() > INT32_MAX) return out_of_range(index, value.value());
  return static_cast<std::int32_t>(value.value());
}

// Takes integers as well as reals, since SQLite may hold a whole number in either class. Integers
// beyond 2^53 can lose their last digits in the double.
DbResult<double> row_number(const Row& row, int index) {
  auto storage = checked_storage(row, index);
  if (!storage) return std::move(storage).error();
  if (storage.value() == StorageClass::Real) return sqlite3_column_double(row.stmt, index);
  if (storage.value() == StorageClass::Integer)
    return static_cast<double>(sqlite3_column_int64(row.stmt, index));
  return column_type_error(row, index, storage.value());
}

DbResult<std::optional<double>> row_opt_number(const Row& row, int index) {
  auto storage = checked_storage(row, index);
  if (!storage) return std::move(storage).error();
  if (storage.value() == StorageClass::Null) return std::optional<double>();
  auto value = row_number(row, index);
  if (!value) return std::move(value).error();
  return std::optional(value.value());
}

// The view points into memory owned by SQLite and ends with the next step, reset or finalise of
// the statement; use row_blob to keep the bytes. An empty BLOB comes back from SQLite as a null
// pointer and becomes an empty view.
DbResult<std::string_view> row_blob_view(const Row& row, int index) {
  auto storage = checked_storage(row, index);
  if (!storage) return std::move(storage).error();
  if (storage.value() != StorageClass::Blob) return column_type_error(row, index, storage.value());
  const auto* data = static_cast<const char*>(sqlite3_column_blob(row.stmt, index));
  int size = sqlite3_column_bytes(row.stmt, index);
  return data ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

DbResult<std::vector<std::uint8_t>> row_blob(const Row& row, int index) {
  auto bytes = row_blob_view(row, index);
  if (!bytes) return std::move(bytes).error();
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// --- shapes -----------------------------------------------------------------

DbResult<Row> step_single_row(sqlite3_stmt* stmt) {
  // On a row the statement is left as it stands, because a reset would take the column values away
  // before they are read. On the other outcomes it is reset here and can run again.
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return Row{stmt};
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt);
    return DbError::no_row();
  }
  // The error is taken before the reset, which is itself a call on the connection and may change
  // what it reports. The other stepping functions keep the same order.
  DbError e = DbError::from_handle(sqlite3_db_handle(stmt), rc);
  sqlite3_reset(stmt);
  return e;
}

DbResult<std::int64_t> execute_stepped(sqlite3_stmt* stmt) {
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) {
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE on the connection, so the
    // number is read straight after the step.
    std::int64_t changed = sqlite3_changes64(sqlite3_db_handle(stmt));
    sqlite3_reset(stmt);
    return changed;
  }
  // A SELECT or a RETURNING clause that yields a row ends here; such statements belong to the
  // query functions.
  if (rc == SQLITE_ROW) {
    sqlite3_reset(stmt);
    DbError e;
    e.kind = DbError::Kind::ReturnedRows;
    return e;
  }
  DbError e = DbError::from_handle(sqlite3_db_handle(stmt), rc);
  sqlite3_reset(stmt);
  return e;
}

// Each call makes the previous Row invalid, as both stand on the same statement.
DbResult<std::optional<Row>> Rows::next() {
  if (!stmt_) return std::optional<Row>();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return std::optional<Row>(Row{stmt_});
  // Cleared at the end and on an error alike, so later calls answer none. Stepping again would
  // make SQLite start the query over.
  sqlite3_stmt* stmt = std::exchange(stmt_, nullptr);
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt);
    return std::optional<Row>();
  }
  DbError e = DbError::from_handle(sqlite3_db_handle(stmt), rc);
  sqlite3_reset(stmt);
  return e;
}

DbResult<std::pair<std::string, std::string>> db_query_two_texts_noparam(Statement& stmt) {
  return db_query_row(stmt, NoParams{}, [](const Row& row) -> DbResult<std::pair<std::string, std::string>> {
    auto first = row_text(row, 0);
    if (!first) return std::move(first).error();
    auto second = row_text(row, 2);
    if (!second) return std::move(second).error();
    return std::pair(std::move(first).value(), std::move(second).value());
  });
}

// --- members with their statement built in ----------------------------------

DbResult<std::int64_t> delete_page_row(sqlite3* handle, std::string_view page_id) {
  // Gives the number of deleted rows, so an unknown id is 0 and not an error.
  return execute_sql(handle, "DELETE FROM pages WHERE id = ?1", OneText{page_id});
}

DbResult<std::int64_t> delete_trashed_pages(sqlite3* handle) {
  return execute_sql(handle, "DELETE FROM pages WHERE deleted_at IS NOT NULL", NoParams{});
}

DbResult<std::string> read_block_attributes(sqlite3* handle, std::string_view block_id) {
  return query_one_sql<TextColumn>(handle, "SELECT attributes FROM blocks WHERE id = ?1", OneText{block_id});
}

DbResult<std::string> read_global_setting_value(sqlite3* handle, std::string_view key) {
  return query_one_sql<TextColumn>(handle, "SELECT value FROM settings WHERE workspace_id IS NULL AND key = ?1",
                                   OneText{key});
}

// Both results are aggregates without a GROUP BY, so exactly one row comes back, with NULLs when
// the workspace has no reminders. The first is the longest offset; the second is the latest start
// among events with a reminder due by now. With now 450, an event starting at 500 and reminded at
// 440 counts.
DbResult<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> load_event_reminder_window(
    sqlite3* handle, std::string_view workspace_id, std::int64_t now) {
  auto stmt = prepare(handle,
                      "SELECT MAX(r.offset_minutes), MAX(CASE WHEN r.remind_at <= ?2 THEN e.starts_at END) "
                      "FROM study_reminders r JOIN study_events e ON e.id = r.event_id WHERE e.workspace_id = ?1");
  if (!stmt) return std::move(stmt).error();
  SqlParams params{workspace_id, now};
  auto row = db_query_tuple<OptIntColumn, OptIntColumn>(stmt.value(), ParamList{params});
  if (!row) return std::move(row).error();
  auto& [offset, start] = row.value();
  return std::pair(offset, start);
}

// RETURNING gives the workspace of the changed event in the same statement. An unknown id changes
// nothing and therefore yields no row.
DbResult<std::string> set_event_grade(sqlite3* handle, std::string_view event_id,
                                      const std::optional<std::string>& grade_id, std::int64_t updated_at) {
  SqlParams params{event_id, grade_id, updated_at};
  return query_one_sql<TextColumn>(
      handle, "UPDATE study_events SET grade_id = ?2, updated_at = ?3 WHERE id = ?1 RETURNING workspace_id",
      ParamList{params});
}

// The increment happens inside the UPDATE, so no separate read can go stale: revision 4 becomes 5
// in one step. The result is the page's workspace, not the new revision.
DbResult<std::string> bump_page_revision(sqlite3* handle, std::string_view page_id, std::int64_t updated_at) {
  SqlParams params{page_id, updated_at};
  return query_one_sql<TextColumn>(
      handle, "UPDATE pages SET updated_at = ?2, revision = revision + 1 WHERE id = ?1 RETURNING workspace_id",
      ParamList{params});
}

DbResult<std::int64_t> read_page_revision(sqlite3* handle, std::string_view page_id) {
  return query_one_sql<IntColumn>(handle, "SELECT revision FROM pages WHERE id = ?1", OneText{page_id});
}

DbResult<std::string> read_pdf_search_body(sqlite3* handle, std::string_view asset_id) {
  return query_one_sql<TextColumn>(
      handle, "SELECT body FROM search_documents WHERE entity_type = 'pdf' AND entity_id = ?1", OneText{asset_id});
}

// All five values must match one row. EXISTS answers 0 or 1 in every case, so a version that is
// gone reads as false, not as a missing row.
DbResult<bool> pdf_version_unchanged(sqlite3* handle, std::string_view version_id, std::string_view file_path,
                                     std::string_view content_hash, std::int64_t byte_size, std::string_view rows) {
  SqlParams params{version_id, file_path, content_hash, byte_size, rows};
  return query_one_sql<BoolColumn>(handle,
                                   "SELECT EXISTS (SELECT 1 FROM pdf_versions WHERE id = ?1 AND file_path = ?2 "
                                   "AND content_hash = ?3 AND byte_size = ?4 AND rows = ?5)",
                                   ParamList{params});
}

// One past the highest order in use: with 0, 1 and 4 stored the answer is 5, so gaps are not
// filled. Without rows MAX is NULL, which IFNULL turns into -1, and the first page gets 0.
DbResult<std::int64_t> next_inserted_page_order(sqlite3* handle, std::string_view asset_id) {
  return query_one_sql<IntColumn>(
      handle, "SELECT IFNULL(MAX(sort_order), -1) + 1 FROM pdf_inserted_pages WHERE asset_id = ?1", OneText{asset_id});
}

DbResult<PdfPageSource> load_pdf_page_source(sqlite3* handle, std::string_view page_id) {
  auto stmt = prepare(handle, "SELECT workspace_id, title, file_path FROM pages WHERE id = ?1");
  if (!stmt) return std::move(stmt).error();
  // The column types stand in the order of the SELECT list and must change with it. Only file_path
  // is read as optional, so a page with no file still loads.
  auto row = db_query_tuple<TextColumn, TextColumn, OptTextColumn>(stmt.value(), OneText{page_id});
  if (!row) return std::move(row).error();
  auto& [workspace_id, title, file_path] = row.value();
  return PdfPageSource{std::move(workspace_id), std::move(title), std::move(file_path)};
}

DbResult<PdfVersionRow> load_pdf_version_row(sqlite3* handle, std::string_view version_id) {
  auto stmt = prepare(handle, "SELECT page_id, file_path, content_hash, byte_size, rows FROM pdf_versions WHERE id = ?1");
  if (!stmt) return std::move(stmt).error();
  auto row = db_query_tuple<TextColumn, TextColumn, TextColumn, IntColumn, TextColumn>(stmt.value(), OneText{version_id});
  if (!row) return std::move(row).error();
  // The names refer to the tuple held in row, so the moves below take its texts without copying
  // them.
  auto& [page_id, file_path, content_hash, byte_size, rows] = row.value();
  return PdfVersionRow{std::move(page_id), std::move(file_path), std::move(content_hash), byte_size, std::move(rows)};
}

// The newest version comes first, and versions created at the same time are ordered by rowid, so
// the tie always falls the same way.
DbResult<LatestPdfVersion> load_latest_pdf_version(sqlite3* handle, std::string_view page_id) {
  auto stmt = prepare(handle,
                      "SELECT id, created_at, file_path FROM pdf_versions WHERE page_id = ?1 "
                      "ORDER BY created_at DESC, rowid DESC LIMIT 1");
  if (!stmt) return std::move(stmt).error();
  auto row = db_query_tuple<TextColumn, IntColumn, TextColumn>(stmt.value(), OneText{page_id});
  if (!row) return std::move(row).error();
  auto& [id, created_at, file_path] = row.value();
  return LatestPdfVersion{std::move(id), created_at, std::move(file_path)};
}

// Collects the root and everything below it through parent_id, then looks for the page. For A with
// child B and grandchild C, asking for C or for A itself under A gives 1, and for A under B gives
// 0. The parent links must not form a loop, since UNION ALL keeps repeated ids.
DbResult<std::int64_t> page_in_subtree(sqlite3* handle, std::string_view root_id, std::string_view page_id) {
  SqlParams params{root_id, page_id};
  return query_one_sql<IntColumn>(handle,
                                  "WITH RECURSIVE subtree(id) AS ( SELECT id FROM pages WHERE id = ?1 "
                                  "UNION ALL SELECT pages.id FROM pages JOIN subtree ON pages.parent_id = subtree.id ) "
                                  "SELECT EXISTS(SELECT 1 FROM subtree WHERE id = ?2)",
                                  ParamList{params});
}

// The caller prepares the statement, so it can be run for many sources. Its one parameter is the
// source id, and its columns must come in the order of the types listed here.
DbResult<CalendarSourceRow> load_calendar_source_row(Statement& stmt, std::string_view source_id) {
  auto row = db_query_tuple<TextColumn, TextColumn, UserTextColumn, UserTextColumn, TextColumn, OptTextColumn,
                            IntColumn, IntColumn>(stmt, OneText{source_id});
  if (!row) return std::move(row).error();
  auto& [id, workspace_id, name, location, kind, subject_id, updated_at, event_count] = row.value();
  return CalendarSourceRow{std::move(id),   std::move(workspace_id), std::move(name), std::move(location),
                           std::move(kind), std::move(subject_id),   updated_at,      event_count};
}

// The statement must take the source, the uid and the recurrence id as ?1 to ?3 and return the
// event id before the baseline. The event id may be NULL.
DbResult<std::pair<std::optional<std::string>, std::string>> load_calendar_item_baseline(
    Statement& stmt, std::string_view source_id, std::string_view uid, std::string_view recurrence_id) {
  SqlParams params{source_id, uid, recurrence_id};
  auto row = db_query_tuple<OptTextColumn, TextColumn>(stmt, ParamList{params});
  if (!row) return std::move(row).error();
  auto& [event_id, baseline] = row.value();
  return std::pair(std::move(event_id), std::move(baseline));
}

// The names in columns must match the statement's result columns one for one, since they are
// paired by position and the class is read without an index check.
DbResult<std::map<std::string, json::Value, std::less<>>> load_calendar_event_row(
    Statement& stmt, const std::vector<std::string>& columns, std::string_view event_id) {
  return db_query_row(stmt, OneText{event_id},
                      [&](const Row& row) -> DbResult<std::map<std::string, json::Value, std::less<>>> {
                        std::map<std::string, json::Value, std::less<>> out;
                        for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
                          // The change time is left out of the map, yet i still moves on, so later
                          // names keep their own columns.
                          if (columns[i] == "updated_at") continue;
                          json::Value value;
                          switch (row_storage(row, i)) {
                            case StorageClass::Null: value = json::Value::null(); break;
                            case StorageClass::Integer:
                              value = json::Value::from_int(sqlite3_column_int64(row.stmt, i));
                              break;
                            case StorageClass::Real:
                              value = json::Value::from_double(sqlite3_column_double(row.stmt, i));
                              break;
                            case StorageClass::Text: {
                              // Repaired text is used so that one badly encoded value does not
                              // fail the whole row.
                              auto text = row_user_text(row, i);
                              if (!text) return std::move(text).error();
                              value = json::Value::from_string(std::move(text).value());
                              break;
                            }
                            case StorageClass::Blob: {
                              auto bytes = row_blob_view(row, i);
                              if (!bytes) return std::move(bytes).error();
                              std::vector<json::Value> items;
                              items.reserve(bytes->size());
                              // Bytes become numbers from 0 to 255, so 01 FF gives [1, 255];
                              // without the unsigned cast FF could come out as -1.
                              for (char c : *bytes) items.push_back(json::Value::from_int(static_cast<unsigned char>(c)));
                              value = json::Value::array(std::move(items));
                              break;
                            }
                          }
                          out.insert_or_assign(columns[i], std::move(value));
                        }
                        return out;
                      });
}

}  // namespace quorvane_lib::db
