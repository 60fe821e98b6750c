/*
 * Turns router calls into PDF annotation and version operations and turns their results back into
 * answers. Each command reads its arguments first, then finds the database, then runs a body
 * function on the connection, so a refused argument ends the call before the database is looked
 * up. Commands with several arguments gather them through a small reader that remembers the first
 * refusal. Restoring takes the database lock itself instead of going through the shared connection
 * helper, because it also has to announce a study change before the lock is released.
 */
#include "commands/pdf_history/pdf_history_commands.h"

#include "commands/page/locked.h"
#include "commands/pdf_history/annotations.h"
#include "commands/pdf_history/restore_version.h"
#include "commands/study/shared/study_changed.h"
#include "commands/pdf_history/versions.h"
#include "router/args.h"

namespace quorvane_lib::commands::pdf_history {

using page::database_of;
using page::with_connection;

namespace {

// Reads one argument into `into`; false (with the refusal kept) when refused.
struct ArgReader {
  // Held by reference, so a reader must not outlive the call it was built from.
  router::Call& call;
  // Once set, it stays: later reads return false at once and leave their targets untouched. A
  // command can therefore list its reads one after another, ignore the returned flags and test
  // this field once at the end. The order of the reads decides which refusal the caller sees.
  std::optional<router::Refusal> refusal;

  template <class T>
  bool required(std::string_view key, T& into) {
    if (refusal) return false;
    auto value = router::read_arg<T>(call, key);
    // The comma expression stores the refusal first and then yields false; `into` keeps its
    // earlier value.
    if (!value) return refusal = std::move(value).error(), false;
    into = std::move(value).value();
    return true;
  }
  // An argument read as none still counts as success and sets `into` to none; only a refused value
  // returns false.
  template <class T>
  bool optional(std::string_view key, std::optional<T>& into) {
    if (refusal) return false;
    auto value = router::read_optional_arg<T>(call, key);
    if (!value) return refusal = std::move(value).error(), false;
    into = std::move(value).value();
    return true;
  }
};

// Needs a result with a value to encode, so a command whose body returns Result<void> has to
// answer another way, as the deletion does.
template <class T>
router::Answer json_of(Result<T>&& result) {
  if (!result) return std::move(result).error();
  return router::Answer::json(json::to_compact_string(*result));
}

}  // namespace

router::Answer list_pdf_annotations(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return json_of(with_connection(**database, [&](sqlite3* conn) { return list_pdf_annotations_body(conn, *page_id); }));
}

router::Answer create_pdf_annotation(router::Call& call) {
  NewPdfAnnotation input;
  ArgReader args{call, std::nullopt};
  args.required("pageId", input.pageId);
  args.required("assetId", input.assetId);
  args.required("pdfPageIndex", input.pdfPageIndex);
  args.required("expectedHash", input.expectedHash);
  args.required("annotationType", input.annotationType);
  args.required("rectX", input.rectX);
  args.required("rectY", input.rectY);
  args.required("rectWidth", input.rectWidth);
  args.required("rectHeight", input.rectHeight);
  args.required("color", input.color);
  args.optional("content", input.content);
  args.optional("richContent", input.richContent);
  // Optional here but required on update: with none given, the header's default of 14 applies to a
  // new annotation.
  args.optional("fontSize", input.fontSize);
  args.optional("background", input.background);
  // This must come before the input is used, since after a refusal the remaining fields still hold
  // their defaults, for example a rectangle of zeros.
  if (args.refusal) return std::move(*args.refusal);
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return json_of(with_connection(**database, [&](sqlite3* conn) { return create_pdf_annotation_body(conn, input); }));
}

router::Answer update_pdf_annotation(router::Call& call) {
  PdfAnnotationChange change;
  ArgReader args{call, std::nullopt};
  args.required("annotationId", change.annotationId);
  args.required("rectX", change.rectX);
  args.required("rectY", change.rectY);
  args.required("rectWidth", change.rectWidth);
  args.required("rectHeight", change.rectHeight);
  args.required("color", change.color);
  // None is passed on as a value, not as "leave unchanged": the stored content is cleared, and the
  // same goes for richContent and background. A caller has to send back whatever it wants to keep.
  args.optional("content", change.content);
  args.optional("richContent", change.richContent);
  args.required("fontSize", change.fontSize);
  args.optional("background", change.background);
  // The updated_at the caller last saw, handed to the body together with the new values.
  args.required("expectedUpdatedAt", change.expectedUpdatedAt);
  if (args.refusal) return std::move(*args.refusal);
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return json_of(with_connection(**database, [&](sqlite3* conn) { return update_pdf_annotation_body(conn, change); }));
}

router::Answer delete_pdf_annotation(router::Call& call) {
  std::string annotation_id;
  std::int64_t expected = 0;
  ArgReader args{call, std::nullopt};
  args.required("annotationId", annotation_id);
  args.required("expectedUpdatedAt", expected);
  if (args.refusal) return std::move(*args.refusal);
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  // The body yields no value, so the answer is built by null_answer and not by json_of.
  return page::null_answer(with_connection(
      **database, [&](sqlite3* conn) { return delete_pdf_annotation_body(conn, annotation_id, expected); }));
}

router::Answer list_pdf_versions(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return json_of(with_connection(**database, [&](sqlite3* conn) { return list_pdf_versions_body(conn, *page_id); }));
}

router::Answer restore_pdf_version(router::Call& call) {
  std::string version_id, expected;
  ArgReader args{call, std::nullopt};
  args.required("versionId", version_id);
  args.required("expectedHash", expected);
  if (args.refusal) return std::move(*args.refusal);
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  // The guard lives until the function returns, so the restore, the event and the encoding of the
  // view all happen under one hold of the lock.
  auto guard = db::lock_database(**database);
  if (!guard) return std::move(guard).error();
  auto view = restore_pdf_version_body((*guard)->get(), version_id, expected);
  // Emitted after the commit, while the lock is still held.
  if (view) study::shared::emit_study_changed(call.app());
  return json_of(std::move(view));
}

}  // namespace quorvane_lib::commands::pdf_history
