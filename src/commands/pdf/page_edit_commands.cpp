// The page edits of a PDF page: move, blank page, deletion and its undo.
// Each holds the database lock from the hash check until after its event.
#include "commands/page/locked.h"
#include "commands/pdf/deleted_pages.h"
#include "commands/pdf/page_edit.h"
#include "commands/pdf/pdf_commands.h"
#include "commands/study/shared/study_changed.h"
#include "json/write.h"
#include "router/args.h"

namespace quorvane_lib::commands::pdf {

using page::database_of;
using study::shared::emit_study_changed;

namespace {

// Takes the result by rvalue after locked_edit has returned, so the JSON is built once the
// database lock is released.
template <class T>
router::Answer json_of(Result<T>&& result) {
  if (!result) return std::move(result).error();
  return router::Answer::json(json::to_compact_string(*result));
}

// Runs `body(conn)` under the database lock and emits study-changed after a
// success, before the lock goes.
template <class F>
auto locked_edit(router::Call& call, db::Database& database, F&& body) -> decltype(body(std::declval<sqlite3*>())) {
  // The guard is a local of this function, so it outlives both the body and the event below.
  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  // The result is held in a variable rather than returned directly, to leave room for the event. A
  // failed body skips the event and its error passes through unchanged.
  auto result = body((*guard)->get());
  if (result) emit_study_changed(call.app());
  return result;
}

}  // namespace

// The first argument that cannot be read decides the answer, and all are read before the lock is
// taken. The hash is not compared here because move_pdf_page_body does that under the lock.
router::Answer move_pdf_page(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto from = router::read_arg<std::int64_t>(call, "fromIndex");
  if (!from) return std::move(from).error();
  auto to = router::read_arg<std::int64_t>(call, "toIndex");
  if (!to) return std::move(to).error();
  auto expected = router::read_arg<std::string>(call, "expectedHash");
  if (!expected) return std::move(expected).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return json_of(locked_edit(call, **database, [&](sqlite3* conn) {
    return move_pdf_page_body(conn, *page_id, *from, *to, *expected);
  }));
}

router::Answer insert_pdf_page(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto after = router::read_arg<std::int64_t>(call, "afterPageIndex");
  if (!after) return std::move(after).error();
  auto expected = router::read_arg<std::string>(call, "expectedHash");
  if (!expected) return std::move(expected).error();
  auto style = router::read_arg<std::string>(call, "paperStyle");
  if (!style) return std::move(style).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return json_of(locked_edit(call, **database, [&](sqlite3* conn) -> Result<PdfDocumentView> {
    // insert_blank_pdf_page leaves this check to its caller. It runs inside the locked body so
    // that no other holder of the lock can change the page between the check and the edit.
    QV_TRY(check_pdf_expected_hash(conn, *page_id, *expected));
    return insert_blank_pdf_page(conn, *page_id, *after, *style);
  }));
}

router::Answer delete_pdf_page(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto index = router::read_arg<std::int64_t>(call, "pageIndex");
  if (!index) return std::move(index).error();
  auto expected = router::read_arg<std::string>(call, "expectedHash");
  if (!expected) return std::move(expected).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  // The shared record of deleted pages is looked up before locking, so a failure here ends the
  // command without touching the database. restore_pdf_page asks for the same state under the same
  // key; the two must stay in step for an undo to find its deletion.
  auto deleted = call.state<DeletedPdfPages>("deletedPages");
  if (!deleted) return std::move(deleted).error();
  return json_of(locked_edit(call, **database, [&](sqlite3* conn) {
    return delete_pdf_page_locked(conn, **deleted, *page_id, *index, *expected);
  }));
}

// Takes the id of a deletion instead of a page id and index, so the page to restore is worked out
// from that id. The expected hash is still required.
router::Answer restore_pdf_page(router::Call& call) {
  auto deletion_id = router::read_arg<std::string>(call, "deletionId");
  if (!deletion_id) return std::move(deletion_id).error();
  auto expected = router::read_arg<std::string>(call, "expectedHash");
  if (!expected) return std::move(expected).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  auto deleted = call.state<DeletedPdfPages>("deletedPages");
  if (!deleted) return std::move(deleted).error();
  return json_of(locked_edit(call, **database, [&](sqlite3* conn) {
    return restore_pdf_page_locked(conn, **deleted, *deletion_id, *expected);
  }));
}

}  // namespace quorvane_lib::commands::pdf
