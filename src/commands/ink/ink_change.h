// The steps every ink command runs around its change of a layer's strokes:
// the z order, the revision bump, the writes kept together, and the
// announcement to the task catalog and the page-file rewriter.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.h"
#include "db/statement.h"

namespace quorvane_lib::commands::ink {

// One above the layer's highest z index, 0 for a layer without strokes.
Result<std::int64_t> next_stroke_z_index(sqlite3* conn, std::string_view layer_id);

// The layer's and then its page's revision + 1 and updated_at = now. An
// unknown layer changes no row and is no error.
Result<void> bump_ink_layer_revision(sqlite3* conn, std::string_view layer_id, std::int64_t now);

// Marks the full task catalog of a PDF page's workspace, nothing for other
// pages; an unknown page is the no-rows error.
Result<void> mark_pdf_page_catalog_changed(sqlite3* conn, std::string_view page_id);

// After a committed change: marks the workspace's task catalog (in full for
// a PDF page) and schedules the page-file rewrite of a text page's own
// layer. Failures are logged and reported, never returned; an unknown layer
// does nothing.
void after_ink_change(sqlite3* conn, std::string_view layer_id) noexcept;

enum class Enclosing : std::uint8_t {
  Savepoint,    // the one-stroke edits
  Transaction,  // duplicate and reflow: a deferred BEGIN … COMMIT
};

// Runs `body` so that its writes land together or not at all: a failure of
// the body, or of the closing statement, rolls every write back.
template <class F>
auto all_or_nothing(sqlite3* conn, Enclosing enclosing, F&& body) -> decltype(body()) {
  const bool savepoint = enclosing == Enclosing::Savepoint;
  QV_TRY_DB(db::run_statement(conn, savepoint ? "SAVEPOINT ink_change" : "BEGIN"));
  auto roll_back = [&] {
    if (savepoint) {
      (void)db::run_statement(conn, "ROLLBACK TO ink_change");
      (void)db::run_statement(conn, "RELEASE ink_change");
    } else {
      (void)db::run_statement(conn, "ROLLBACK");
    }
  };
  auto result = body();
  if (!result) {
    roll_back();
    return result;
  }
  if (auto closed = db::run_statement(conn, savepoint ? "RELEASE ink_change" : "COMMIT"); !closed) {
    roll_back();
    // A savepoint that could not be released leaves the transaction it began.
    if (savepoint && !sqlite3_get_autocommit(conn)) (void)db::run_statement(conn, "ROLLBACK");
    return db::to_command_error(closed.error());
  }
  return result;
}

}  // namespace quorvane_lib::commands::ink
