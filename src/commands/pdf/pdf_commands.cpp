/*
 * Answers the commands that load, read, import and pick PDFs. Each handler reads its arguments,
 * finds the database and hands the work to a function that runs under a connection, turning the
 * first error into the answer. Slow work such as reading and checking a file is kept outside the
 * database lock. The two imports differ only in how the bytes arrive and meet in one shared last
 * step.
 */
#include "commands/pdf/pdf_commands.h"

#include "commands/page/locked.h"
#include "commands/pdf/document_view.h"
#include "commands/pdf/import.h"
#include "commands/transfer/import_commands.h"
#include "commands/transfer/import_file.h"
#include "core/i18n.h"
#include "data_location/move/move.h"
#include "json/write.h"
#include "platform/dialogs/pickers.h"
#include "platform/runtime/channel.h"
#include "router/args.h"
#include "vault/paths.h"

namespace quorvane_lib::commands::pdf {

namespace fs = std::filesystem;
using page::database_of;
using page::with_connection;

namespace {

// Shared end of both imports. `checked` arrives as a Result, so a rejected PDF is answered here
// before the connection is taken, and the callers need no error branch for it.
router::Answer imported(std::shared_ptr<db::Database> database, const std::string& workspace_id,
                        const std::optional<std::string>& parent_id, std::string_view file_name,
                        Result<CheckedPdf> checked) {
  if (!checked) return std::move(checked).error();
  auto result = with_connection(*database, [&](sqlite3* conn) {
    return import_pdf_page(conn, workspace_id, parent_id, file_name, *checked);
  });
  if (!result) return std::move(result).error();
  return router::Answer::json(json::to_compact_string(*result));
}

}  // namespace

router::Answer get_pdf_document(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  auto view = with_connection(**database, [&](sqlite3* conn) { return load_pdf_document(conn, *page_id); });
  if (!view) return std::move(view).error();
  return router::Answer::json(json::to_compact_string(*view));
}

router::Answer read_pdf_bytes(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  // The lock is held only while the path is found, not for the read.
  auto path =
      with_connection(**database, [&](sqlite3* conn) { return vault::resolve_page_file_path(conn, *page_id); });
  if (!path) return std::move(path).error();
  // A page edit writes its result under a new name and leaves the old file, so the path found
  // above still leads to complete bytes if an edit commits in the meantime.
  auto bytes = read_stored_file(*path);
  if (!bytes) return std::move(bytes).error();
  return router::Answer::raw(std::move(bytes).value());
}

// `parentId` may be left out, while the workspace and source path are required. The page's file
// name comes from the source path.
router::Answer import_pdf(router::Call& call) {
  auto workspace = router::read_arg<std::string>(call, "workspaceId");
  if (!workspace) return std::move(workspace).error();
  auto parent = router::read_optional_arg<std::string>(call, "parentId");
  if (!parent) return std::move(parent).error();
  auto source = router::read_arg<std::string>(call, "sourcePath");
  if (!source) return std::move(source).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  const std::string file_name = transfer::path_display_name(*source);
  // Read, parsed and hashed before the database is locked.
  auto bytes = transfer::read_import_file(*source, kPdfImportLimit);
  if (!bytes) return std::move(bytes).error();
  return imported(*database, *workspace, *parent, file_name, check_importable_pdf(std::move(bytes).value()));
}

// The arguments travel in request headers because the body is the PDF itself. Only the workspace
// header is mandatory.
router::Answer import_pdf_bytes(router::Call& call) {
  const platform::shell::RawBody* body = call.raw_body();
  std::optional<std::string> workspace, parent, file_name;
  if (body) {
    auto read = [&](std::string_view name, std::optional<std::string>& into) {
      return transfer::read_raw_header_into(*body, name, into);
    };
    if (auto got = read("x-workspace-id", workspace); !got) return std::move(got).error();
    if (!workspace) return CommandError::invalid(translate("error.header.missing_workspace_id"));
    if (auto got = read("x-parent-id", parent); !got) return std::move(got).error();
    // An empty parent header counts as no parent, so an empty string is not passed on as a page
    // id.
    if (parent && parent->empty()) parent.reset();
    if (auto got = read("x-file-name", file_name); !got) return std::move(got).error();
  }
  if (!body) return CommandError::invalid(translate("error.body.pdf"));
  // A missing file name is not an error; it becomes an empty string here.
  const std::string name = file_name.value_or("");
  // A body of exactly the limit is accepted. Checking the size first spares an oversized upload
  // the parsing and hashing.
  if (body->bytes.size() > kPdfImportLimit) return transfer::import_too_large_error(name, kPdfImportLimit);
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  // The bytes are taken out of the call only here, after the last use of `body`.
  return imported(*database, *workspace, parent, name, check_importable_pdf(call.take_raw_bytes()));
}

// `call` is not read in the body, but as a coroutine parameter it lives in the coroutine's frame
// and so stays alive until the picker has been answered.
platform::runtime::Task<router::Answer> pick_pdf_files(std::shared_ptr<router::Call> call) {
  platform::dialogs::PickerRequest request;
  request.kind = platform::dialogs::PickerKind::Open;
  request.title = translate("dialog.picker.choose_pdfs");
  request.multiple = true;
  request.filters.push_back({translate("dialog.picker.filter.pdf"), {"*.pdf"}});
  co_return co_await transfer::answer_picked_paths(std::move(request));
}

}  // namespace quorvane_lib::commands::pdf
