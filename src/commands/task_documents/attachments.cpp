/*
 * Attaches files to tasks, opens stored ones and removes links. An import moves between the
 * database lock and slow work: it checks the task under the lock, lets the user choose and reads
 * the file without it, then takes it again to store. A PDF becomes a page with a link to it; other
 * content becomes a vault file with asset, file and link rows. Opening resolves the path under the
 * lock and releases it before asking for a confirmation or starting an application. Unlinking
 * deletes only the link row.
 */
#include "commands/task_documents/attachments.h"

#include <filesystem>
#include <vector>

#include "commands/study/shared/study_changed.h"
#include "commands/task_documents/anchors.h"
#include "commands/transfer/import_file.h"
#include "core/atomic_file.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "core/sha256.h"
#include "data_location/move/move.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "json/utf8.h"
#include "platform/dialogs/pickers.h"
#include "platform/opener/opener.h"
#include "platform/runtime/channel.h"
#include "platform/runtime/runtime.h"
#include "router/args.h"
#include "vault/paths.h"
#include "vault/task_catalog.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::task_documents {

namespace fs = std::filesystem;
namespace rt = platform::runtime;

namespace {

// The size test is not needed for memory safety, as substr clamps, but it settles short input at
// once: a file of 4 bytes is no PDF.
bool starts_as_pdf(std::string_view bytes) { return bytes.size() >= 5 && bytes.substr(0, 5) == "%PDF-"; }

// Returns a shared pointer, so work started on another thread can hold the database for as long as
// it runs.
Result<std::shared_ptr<db::Database>> database_of(const router::Call& call) {
  if (auto database = call.app()->states.get<db::Database>()) return database;
  return CommandError::shell("the database state is not registered");
}

// Removes what a failed store left: the file and its own folder.
void remove_stored_file(const fs::path& file) {
  // The file goes first because fs::remove deletes a folder only when it is empty. Errors are
  // dropped so that the caller reports the failure that led here, not one from the cleanup.
  std::error_code ignored;
  fs::remove(file, ignored);
  fs::remove(file.parent_path(), ignored);
}

Result<TaskDocument> store_file(sqlite3* conn, std::string_view assignment_id, std::string_view workspace_id,
                                const ReadAttachment& file) {
  const std::string link_id = new_id(), asset_id = new_id(), file_id = new_id();
  // A folder per file id lets two attachments have the same name: two files called notes.txt end
  // up in different folders. It also means the cleanup can remove the folder without touching
  // another attachment.
  const std::string relative = "task-files/" + file_id + "/" + file.name;
  auto vault_path = vault::load_workspace_vault_path(conn, workspace_id);
  if (!vault_path) return std::move(vault_path).error();
  auto full = resolve_attachment_path(*vault_path, relative, AttachmentAccess::Writing);
  if (!full) return std::move(full).error();
  // Written before the rows, so that a committed link does not point to a file that failed to be
  // written. The price is a leftover file when the rows fail, which is removed below.
  if (auto written = write_file_atomically(*full, file.bytes); !written) {
    remove_stored_file(*full);
    return std::move(written).error();
  }
  // The rows go in by reference: the asset, then the file row naming the asset, then the link
  // naming the file. One `now` gives the three the same time.
  auto stored = db::in_transaction(conn, [&]() -> Result<TaskDocument> {
    const std::int64_t now = now_millis();
    db::SqlParams asset{asset_id, workspace_id, sha256_hex(file.bytes), static_cast<std::int64_t>(file.bytes.size()),
                        file.name, now};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO assets (id, workspace_id, content_hash, mime_type, byte_size, "
                              "original_name, created_at) VALUES (?1, ?2, ?3, 'application/octet-stream', ?4, ?5, ?6)",
                              db::ParamList{asset}));
    db::SqlParams file_row{file_id, workspace_id, asset_id, relative, file.name, now};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO task_document_files (id, workspace_id, asset_id, file_path, original_name, "
                              "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                              db::ParamList{file_row}));
    db::SqlParams link{link_id, assignment_id, workspace_id, file_id, now};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO task_document_links (id, assignment_id, workspace_id, file_id, created_at) "
                              "VALUES (?1, ?2, ?3, ?4, ?5)",
                              db::ParamList{link}));
    // Read before the commit: a reported failure leaves nothing behind.
    return load_task_document(conn, link_id);
  });
  // Runs after the transaction has ended, so it also covers an error reported by the commit
  // itself.
  if (!stored) remove_stored_file(*full);
  return stored;
}

Result<TaskDocument> store_pdf(sqlite3* conn, std::string_view assignment_id, std::string_view workspace_id,
                               const ReadAttachment& file) {
  // Page and link share one transaction: if the link is refused, the new page does not stay behind
  // without a task. That works because insert_task_document_link opens none of its own.
  return db::in_transaction(conn, [&]() -> Result<TaskDocument> {
    auto page = pdf::store_pdf_page(conn, workspace_id, std::nullopt, file.name, *file.pdf);
    if (!page) return std::move(page).error();
    // Links the page as a whole: without a sheet, rectangle or expected hash, the checks on the
    // PDF's hash and sheet count are skipped.
    return insert_task_document_link(conn, {std::string(assignment_id), page->pageId, std::nullopt, std::nullopt,
                                            std::nullopt});
  });
}

}  // namespace

Result<ReadAttachment> read_attachment(std::string_view source_path) {
  auto last = transfer::last_path_component(source_path);
  if (!last || !json::is_valid_utf8(*last)) return CommandError::invalid(translate("error.file_name_not_utf8"));
  auto extension = transfer::file_extension(source_path);
  // Case does not matter: both report.pdf and REPORT.PDF count as PDF names.
  const bool pdf_name = extension && extension->size() == 3 && vault::ascii_lower(*extension) == "pdf";
  // The PDF limit applies to any file, since the kind is not settled until the bytes are there.
  auto bytes = transfer::read_import_file(source_path, pdf::kPdfImportLimit);
  if (!bytes) return std::move(bytes).error();
  ReadAttachment file{std::string(*last), {}, std::nullopt};
  // Either sign is enough to send the bytes to the PDF check: a PDF named scan.txt goes there by
  // its first bytes, and a file named scan.pdf goes there whatever it begins with.
  if (!pdf_name && !starts_as_pdf(*bytes)) {
    file.bytes = std::move(bytes).value();
    return file;
  }
  // No plain attachment for a broken PDF.
  auto checked = pdf::check_importable_pdf(std::move(bytes).value());
  if (!checked) return std::move(checked).error();
  // `bytes` stays empty here; store_attachment chooses its way by whether `pdf` is set.
  file.pdf = std::move(checked).value();
  return file;
}

Result<TaskDocument> store_attachment(sqlite3* conn, std::string_view assignment_id, const ReadAttachment& file) {
  // The task may have gone while the file was read.
  auto workspace = load_assignment_workspace(conn, assignment_id);
  if (!workspace) return std::move(workspace).error();
  auto stored = file.pdf ? store_pdf(conn, assignment_id, *workspace, file)
                         : store_file(conn, assignment_id, *workspace, file);
  // Only a stored document marks the catalog; a failed attempt leaves the mark alone.
  if (stored) vault::task_catalog::mark_catalog_changed(*workspace);
  return stored;
}

Result<OpenTaskDocumentResult> open_task_document_body(db::Database& database, std::string_view link_id,
                                                       const std::optional<std::string>& confirmation,
                                                       OpenClock::time_point now) {
  // Declared outside the block so that it outlives the lock guard, which is released at the
  // closing brace.
  fs::path path;
  {
    auto guard = db::lock_database(database);
    if (!guard) return std::move(guard).error();
    sqlite3* conn = (*guard)->get();
    auto document = load_task_document(conn, link_id);
    if (!document) return std::move(document).error();
    // A linked page has no stored file, so there would be no path to look up below.
    if (document->document_type != "file") return CommandError::invalid("attachment is not a managed file");
    // The workspace condition makes a link to a file row of another workspace give no row, which
    // ends in an error instead of a path.
    auto relative = db::query_one_sql<db::TextColumn>(
        conn,
        "SELECT f.file_path FROM task_document_files f JOIN task_document_links l ON l.file_id = f.id "
        "WHERE l.id = ?1 AND f.workspace_id = l.workspace_id",
        db::OneText{link_id});
    if (!relative) return db::to_command_error(relative.error());
    auto vault_path = vault::load_workspace_vault_path(conn, document->workspace_id);
    if (!vault_path) return std::move(vault_path).error();
    auto resolved = resolve_attachment_path(*vault_path, *relative, AttachmentAccess::Reading);
    if (!resolved) return std::move(resolved).error();
    path = std::move(resolved).value();
  }
  // The confirmation store is never taken under the database lock.
  if (is_risky_to_open(path)) {
    PendingOpenConfirmations& store = pending_open_confirmations();
    // The confirmation is checked against this link, this path and the time, so one given for
    // another file does not open this one.
    const bool confirmed = confirmation && take_open_confirmation(store, *confirmation, link_id, path, now);
    // A missing or rejected confirmation is not an error: the answer carries the file's display
    // name and a fresh confirmation, and nothing is opened. The caller repeats the call with it
    // once the user agrees.
    if (!confirmed)
      return OpenTaskDocumentResult{AttachmentNeedsConfirmation{transfer::path_display_name(path.string()),
                                                                issue_open_confirmation(store, link_id, path, now)}};
  }
  if (auto opened = platform::opener::open_path(path); !opened)
    return CommandError::invalid(translate("error.attachment_open", {{"error", opened.error().text}}));
  return OpenTaskDocumentResult{AttachmentOpened{}};
}

Result<std::optional<std::string>> unlink_task_document_body(sqlite3* conn, std::string_view link_id) {
  // Read before the delete, since afterwards the row can no longer tell its workspace.
  auto found = db::query_rows_sql(conn, "SELECT workspace_id FROM task_document_links WHERE id = ?1",
                                  db::OneText{link_id}, db::read_columns<db::TextColumn>);
  if (!found) return db::to_command_error(found.error());
  QV_TRY_DB(db::execute_sql(conn, "DELETE FROM task_document_links WHERE id = ?1", db::OneText{link_id}));
  if (found->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::get<0>(std::move(found->front())));
}

// Takes the call as a shared pointer by value: the coroutine's frame then keeps it alive across
// each co_await, where a reference could dangle.
rt::Task<router::Answer> import_task_document(std::shared_ptr<router::Call> call) {
  auto assignment_id = router::read_arg<std::string>(*call, "assignmentId");
  if (!assignment_id) co_return std::move(assignment_id).error();
  auto source_path = router::read_optional_arg<std::string>(*call, "sourcePath");
  if (!source_path) co_return std::move(source_path).error();
  auto database = database_of(*call);
  if (!database) co_return std::move(database).error();
  auto runtime = call->app()->states.get<rt::Runtime>();
  if (!runtime) co_return CommandError::shell("the runtime is not running");

  // A task that is not live is refused before any dialog.
  auto check = runtime->spawn_blocking([database = *database, id = *assignment_id]() -> Result<std::string> {
    auto guard = db::lock_database(*database);
    if (!guard) return std::move(guard).error();
    return load_assignment_workspace((*guard)->get(), id);
  });
  Result<std::string> live = co_await check;
  if (!live) co_return std::move(live).error();

  std::string path;
  if (*source_path) {
    path = std::move(**source_path);
  } else {
    platform::dialogs::PickerRequest request;
    request.kind = platform::dialogs::PickerKind::Open;
    request.title = translate("dialog.picker.attach_document");
    auto [sender, receiver] = rt::make_oneshot<std::vector<fs::path>>();
    // Held through a shared pointer so that the lambda stays copyable even if the sender can only
    // be moved.
    auto shared_sender = std::make_shared<rt::OneshotSender<std::vector<fs::path>>>(std::move(sender));
    platform::dialogs::pick_paths_then(request, [shared_sender](std::vector<fs::path> paths) {
      shared_sender->send(std::move(paths));
    });
    std::optional<std::vector<fs::path>> picked = co_await receiver.recv();
    // No value from the channel and an empty choice both answer null, not an error, and nothing is
    // stored.
    if (!picked || picked->empty()) co_return router::Answer::null();
    // Only the first chosen path is used.
    auto local = data_location::picked_paths_to_text({picked->front()});
    if (!local) co_return std::move(local).error();
    path = std::move(local->front());
  }

  auto read = runtime->spawn_blocking([path = std::move(path)] { return read_attachment(path); });
  Result<ReadAttachment> file = co_await read;
  if (!file) co_return std::move(file).error();

  // The file's contents move into the lambda, so a large attachment is not copied on its way to
  // the store.
  auto store = runtime->spawn_blocking(
      [database = *database, id = *assignment_id, file = std::move(file).value()]() -> Result<TaskDocument> {
        auto guard = db::lock_database(*database);
        if (!guard) return std::move(guard).error();
        return store_attachment((*guard)->get(), id, file);
      });
  Result<TaskDocument> stored = co_await store;
  if (!stored) co_return std::move(stored).error();
  // Sent only after the rows are stored and the lambda's guard has released the lock, so listeners
  // that read again are not held up by this import.
  study::shared::emit_study_changed(call->app());
  co_return router::Answer::json(json::to_compact_string(*stored));
}

router::Answer open_task_document_file(router::Call& call) {
  auto link_id = router::read_arg<std::string>(call, "linkId");
  if (!link_id) return std::move(link_id).error();
  auto confirmation = router::read_optional_arg<std::string>(call, "confirmation");
  if (!confirmation) return std::move(confirmation).error();
  auto database = call.state<db::Database>("database");
  if (!database) return std::move(database).error();
  // One instant serves the whole body: an old confirmation is checked and a new one issued at the
  // same `now`.
  auto opened = open_task_document_body(**database, *link_id, *confirmation, OpenClock::now());
  if (!opened) return std::move(opened).error();
  return router::Answer::json(json::to_compact_string(*opened));
}

router::Answer unlink_task_document(router::Call& call) {
  auto link_id = router::read_arg<std::string>(call, "linkId");
  if (!link_id) return std::move(link_id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  Result<std::optional<std::string>> unlinked = std::optional<std::string>();
  {
    // A failed lock returns from here, before the announcement; a failed delete does not.
    auto guard = db::lock_database(**database);
    if (!guard) return std::move(guard).error();
    unlinked = unlink_task_document_body((*guard)->get(), *link_id);
    // Needs both a successful delete and a matching link: an unknown link id succeeds with no
    // workspace, and there is no catalog to mark.
    if (unlinked && *unlinked) vault::task_catalog::mark_catalog_changed(**unlinked);
  }
  // Announced once the lock was held, whether or not anything matched.
  study::shared::emit_study_changed(call.app());
  // Tested after the announcement, so an error from the delete reaches the caller only once
  // listeners have been told.
  if (!unlinked) return std::move(unlinked).error();
  return router::Answer::null();
}

}  // namespace quorvane_lib::commands::task_documents
