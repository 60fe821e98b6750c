/*
 * Turns four columns of a database row, or the "layout" argument of a command, into a PageLayout,
 * handing any read error back to the caller.
 */
#include "vault/layout_io.h"

#include "vault/records_json.h"

namespace quorvane_lib::vault {

db::DbResult<PageLayout> read_page_layout_columns(const db::Row& row, int first) {
  PageLayout layout;
  // Every column is read before the layout is filled, so the first failing one returns its own
  // error and no half-filled record.
  auto mode = db::row_text(row, first);
  if (!mode) return std::move(mode).error();
  auto paper = db::row_text(row, first + 1);
  if (!paper) return std::move(paper).error();
  auto orientation = db::row_text(row, first + 2);
  if (!orientation) return std::move(orientation).error();
  auto margin = db::row_number(row, first + 3);
  if (!margin) return std::move(margin).error();
  layout.mode = std::move(mode).value();
  layout.paperSize = std::move(paper).value();
  layout.orientation = std::move(orientation).value();
  layout.marginMm = *margin;
  return layout;
}

router::ArgResult<PageLayout> parse_page_layout_arg(router::Call& call) {
  return router::read_arg<PageLayout>(call, "layout");
}

}  // namespace quorvane_lib::vault
