// Saved anchors come back onto the links that still exist; a saved table
// that lacks an anchor column, or holds a row shorter than its columns, is
// refused and writes nothing.
#include <gtest/gtest.h>

#include <string>

#include "commands/study/planner_db.h"
#include "commands/task_documents/anchors.h"
#include "db/stored_table.h"

namespace {

namespace history = quorvane_lib::commands::pdf_history;
namespace docs = quorvane_lib::commands::task_documents;
using qvtest::planner::PlannerDb;

// Task t with links a (sheet 1 and a rectangle) and b (sheet 2) to PDF page
// p; the snapshot is taken, then both anchors are cleared.
struct Anchored : PlannerDb {
  history::StoredTable saved;
  Anchored() {
    exec("INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES ('p', 'w1', 'P', 'pdf', 0, 0);"
         "INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES ('t', 'w1', 'T', 0, 0);"
         "INSERT INTO task_document_links (id, assignment_id, workspace_id, page_id, pdf_page_index, rect_x, rect_y, "
         "rect_width, rect_height, created_at) VALUES ('a', 't', 'w1', 'p', 1, 0.25, 0.5, 0.5, 0.25, 0), "
         "('b', 't', 'w1', 'p', 2, NULL, NULL, NULL, NULL, 0)");
    saved = history::snapshot_table_rows(conn, "task_document_links", "page_id = ?1", "p").value();
    exec("UPDATE task_document_links SET pdf_page_index = NULL, rect_x = NULL, rect_y = NULL, rect_width = NULL, "
         "rect_height = NULL");
  }
  std::string anchors() {
    return text("SELECT GROUP_CONCAT(id || ':' || IFNULL(pdf_page_index, '-') || ':' || IFNULL(rect_x, '-'), ' ') "
                "FROM (SELECT * FROM task_document_links ORDER BY id)");
  }
};

TEST(RestoreTaskDocumentLinks, PutsSavedAnchorsBack) {
  Anchored p;
  ASSERT_TRUE(docs::restore_task_document_links(p.conn, p.saved, "p"));
  EXPECT_EQ(p.anchors(), "a:1:0.25 b:2:-");
  // Rows of another page are skipped.
  p.exec("UPDATE task_document_links SET pdf_page_index = NULL, rect_x = NULL, rect_y = NULL, rect_width = NULL, "
         "rect_height = NULL");
  ASSERT_TRUE(docs::restore_task_document_links(p.conn, p.saved, "q"));
  EXPECT_EQ(p.anchors(), "a:-:- b:-:-");
}

TEST(RestoreTaskDocumentLinks, AnIncompleteSnapshotWritesNothing) {
  Anchored without_column;
  auto& columns = without_column.saved.columns;
  const auto at = std::find(columns.begin(), columns.end(), "rect_height") - columns.begin();
  columns.erase(columns.begin() + at);
  for (auto& row : without_column.saved.rows) row.erase(row.begin() + at);

  Anchored short_row;
  short_row.saved.rows.back().pop_back();

  for (Anchored* p : {&without_column, &short_row}) {
    auto restored = docs::restore_task_document_links(p->conn, p->saved, "p");
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().message(), "anchor snapshot is incomplete");
    EXPECT_EQ(restored.error().code(), std::string("invalid"));
    EXPECT_EQ(p->anchors(), "a:-:- b:-:-");
  }
}

}  // namespace
