/*
 * Lists, creates, changes and deletes the annotations of a PDF page. Every write first checks that
 * the caller worked from the current state, by file hash for a creation and by the annotation's
 * updated_at for a change or deletion. It then runs one transaction that saves a version, changes
 * the row and touches the page's updated_at, so the three succeed or fail together. For the
 * timestamp check to work, each change must store a later updated_at than the one before.
 */
#include "commands/pdf_history/annotations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "commands/pdf/document_view.h"
#include "commands/pdf_history/versions.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "db/statement.h"
#include "db/transaction.h"

namespace quorvane_lib::commands::pdf_history {

namespace {

// Consulted only on creation; a later change has no way to alter the type.
constexpr std::array<std::string_view, 6> kAnnotationTypes = {"highlight", "underline", "strikeout",
                                                              "note",      "text",      "shape"};
// Counted in bytes, so text outside ASCII reaches the limit with fewer characters.
constexpr std::size_t kMaxRichContentBytes = 1'048'576;

// The order is a contract: read_pdf_annotation_row decodes by position, and the INSERT binds ?1 to
// ?16 in the same sequence. A new column has to be added in all three places.
constexpr std::string_view kAnnotationColumns =
    "id, page_id, asset_id, pdf_page_index, annotation_type, rect_x, rect_y, rect_width, rect_height, color, "
    "content, rich_content, font_size, background, created_at, updated_at";

// The column types, the names bound below and the fields of PdfAnnotation line up by position
// alone. Swapping two neighbours of the same type, such as x and y, would still compile.
db::DbResult<PdfAnnotation> read_pdf_annotation_row(const db::Row& row) {
  auto cells = db::read_columns<db::TextColumn, db::TextColumn, db::TextColumn, db::IntColumn, db::TextColumn,
                                db::NumberColumn, db::NumberColumn, db::NumberColumn, db::NumberColumn, db::IntColumn,
                                db::OptTextColumn, db::OptTextColumn, db::NumberColumn, db::OptIntColumn,
                                db::IntColumn, db::IntColumn>(row);
  if (!cells) return std::move(cells).error();
  auto& [id, page, asset, index, type, x, y, w, h, color, content, rich, font, background, created, updated] =
      cells.value();
  return PdfAnnotation{std::move(id), std::move(page), std::move(asset), index, std::move(type), x, y, w, h, color,
                       std::move(content), std::move(rich), font, background, created, updated};
}

// Strictly later than the stored value, even within one millisecond or
// with a stored value ahead of the clock; the largest value stays.
std::int64_t next_updated_at(std::int64_t now, std::int64_t old) {
  // The largest value is tested first because signed overflow is undefined in C++. With a clock of
  // 1000, a stored 1000 gives 1001, a stored 400 gives 1000 and a stored 1500 gives 1501.
  std::int64_t after = old == std::numeric_limits<std::int64_t>::max() ? old : old + 1;
  return std::max(now, after);
}

CommandError invalid(std::string_view key) { return CommandError::invalid(translate(key)); }

}  // namespace

// Shared by creation and change so that both accept the same values. A width or height of zero
// passes.
Result<void> check_pdf_annotation_fields(double rect_width, double rect_height, double font_size,
                                         const std::optional<std::string>& rich_content) {
  if (rect_width < 0 || rect_height < 0) return invalid("error.validation.annotation_rect");
  // Sizes from 1 to 400 are accepted, both ends included. The isfinite test is needed for NaN,
  // which would slip through both comparisons.
  if (!std::isfinite(font_size) || font_size < 1 || font_size > 400) return invalid("error.validation.annotation_font_size");
  if (rich_content && rich_content->size() > kMaxRichContentBytes)
    return invalid("error.validation.annotation_rich_content");
  return ok();
}

// Sets the time as given and leaves the page's revision alone, unlike update_pdf_file_rows.
Result<void> touch_page_updated_at(sqlite3* conn, std::string_view page_id, std::int64_t millis) {
  db::SqlParams params{page_id, millis};
  QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET updated_at = ?2 WHERE id = ?1", db::ParamList{params}));
  return ok();
}

// Ordered by page, then by age; rowid settles the order of annotations created in the same
// millisecond, so that repeated listings agree.
Result<std::vector<PdfAnnotation>> list_pdf_annotations_body(sqlite3* conn, std::string_view page_id) {
  auto stmt = db::prepare(conn, "SELECT " + std::string(kAnnotationColumns) +
                                    " FROM pdf_annotations WHERE page_id = ?1 ORDER BY pdf_page_index, created_at, rowid");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::OneText{page_id});
  if (!rows) return db::to_command_error(rows.error());
  auto annotations = db::collect_rows(rows.value(), read_pdf_annotation_row);
  if (!annotations) return db::to_command_error(annotations.error());
  return std::move(annotations).value();
}

Result<PdfAnnotation> create_pdf_annotation_body(sqlite3* conn, const NewPdfAnnotation& input) {
  // An annotation is placed by page index and rectangle, which mean something only for the file
  // the caller was looking at.
  QV_TRY(pdf::check_pdf_expected_hash(conn, input.pageId, input.expectedHash));
  if (std::find(kAnnotationTypes.begin(), kAnnotationTypes.end(), input.annotationType) == kAnnotationTypes.end())
    return CommandError::invalid(translate("error.unknown.annotation_type", {{"value", input.annotationType}}));
  if (input.pdfPageIndex < 0) return invalid("error.validation.annotation_page_index");
  // The default of 14 is filled in before the check, so the stored size has been through the same
  // limits as a supplied one.
  const double font_size = input.fontSize.value_or(14);
  QV_TRY(check_pdf_annotation_fields(input.rectWidth, input.rectHeight, font_size, input.richContent));

  PdfAnnotation made{new_id(), input.pageId, input.assetId, input.pdfPageIndex, input.annotationType,
                     input.rectX, input.rectY, input.rectWidth, input.rectHeight, input.color, input.content,
                     input.richContent, font_size, input.background, 0, 0};
  // One clock reading serves both fields and, further down, the page, so a new annotation starts
  // with equal times. The zeros above are overwritten here.
  made.createdAt = made.updatedAt = now_millis();
  QV_TRY(db::in_transaction(conn, [&]() -> Result<void> {
    // Saved ahead of the insert, while the page does not yet have the new annotation.
    QV_TRY(save_pdf_version(conn, made.pageId, false));
    db::SqlParams row{made.id, made.pageId, made.assetId, made.pdfPageIndex, made.annotationType, made.rectX,
                      made.rectY, made.rectWidth, made.rectHeight, made.color, made.content, made.richContent,
                      made.fontSize, made.background, made.createdAt, made.updatedAt};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO pdf_annotations (" + std::string(kAnnotationColumns) +
                                  ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
                              db::ParamList{row}));
    return touch_page_updated_at(conn, made.pageId, made.updatedAt);
  }));
  return made;
}

Result<PdfAnnotation> update_pdf_annotation_body(sqlite3* conn, const PdfAnnotationChange& change) {
  // An unknown id yields no row and ends here with that error, before anything is written.
  auto stored = db::query_one_sql<db::IntColumn>(conn, "SELECT updated_at FROM pdf_annotations WHERE id = ?1",
                                                 db::OneText{change.annotationId});
  if (!stored) return db::to_command_error(stored.error());
  // Any difference counts as a conflict, in either direction: the caller's copy is not the stored
  // one, and writing it would overwrite someone else's change.
  if (*stored != change.expectedUpdatedAt) return invalid("error.text_box_changed_edit");
  QV_TRY(check_pdf_annotation_fields(change.rectWidth, change.rectHeight, change.fontSize, change.richContent));
  auto page_id = db::query_one_sql<db::TextColumn>(conn, "SELECT page_id FROM pdf_annotations WHERE id = ?1",
                                                   db::OneText{change.annotationId});
  if (!page_id) return db::to_command_error(page_id.error());

  QV_TRY(db::in_transaction(conn, [&]() -> Result<void> {
    QV_TRY(save_pdf_version(conn, *page_id, false));
    // The new updated_at is strictly later than the stored one, short of the largest value. Of two
    // changes that both expect 1000, the first stores at least 1001 and the second is refused.
    db::SqlParams row{change.annotationId, change.rectX, change.rectY, change.rectWidth, change.rectHeight,
                      change.color, change.content, change.richContent, change.fontSize, change.background,
                      next_updated_at(now_millis(), *stored)};
    QV_TRY_DB(db::execute_sql(conn,
                              "UPDATE pdf_annotations SET rect_x = ?2, rect_y = ?3, rect_width = ?4, "
                              "rect_height = ?5, color = ?6, content = ?7, rich_content = ?8, font_size = ?9, "
                              "background = ?10, updated_at = ?11 WHERE id = ?1",
                              db::ParamList{row}));
    return touch_page_updated_at(conn, *page_id, now_millis());
  }));
  // The row is read back so that the caller receives the updated_at it must send with its next
  // change.
  auto stmt =
      db::prepare(conn, "SELECT " + std::string(kAnnotationColumns) + " FROM pdf_annotations WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  return db::to_command_result(db::db_query_row(stmt.value(), db::OneText{change.annotationId}, read_pdf_annotation_row));
}

Result<void> delete_pdf_annotation_body(sqlite3* conn, std::string_view annotation_id, std::int64_t expected_updated_at) {
  // The page id is fetched together with the timestamp because it is still needed once the row is
  // gone, to touch the page.
  auto stmt = db::prepare(conn, "SELECT updated_at, page_id FROM pdf_annotations WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto stored = db::db_query_tuple<db::IntColumn, db::TextColumn>(stmt.value(), db::OneText{annotation_id});
  if (!stored) return db::to_command_error(stored.error());
  auto& [updated_at, page_id] = stored.value();
  // A deletion based on an outdated copy is refused, so a change made in the meantime is not lost
  // unseen.
  if (updated_at != expected_updated_at) return invalid("error.text_box_changed_delete");
  return db::in_transaction(conn, [&]() -> Result<void> {
    QV_TRY(save_pdf_version(conn, page_id, false));
    QV_TRY_DB(db::execute_sql(conn, "DELETE FROM pdf_annotations WHERE id = ?1", db::OneText{annotation_id}));
    return touch_page_updated_at(conn, page_id, now_millis());
  });
}

}  // namespace quorvane_lib::commands::pdf_history
