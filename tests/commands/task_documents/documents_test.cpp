// A task document as every document command writes it: each key present,
// in order, absent values as null, the rectangle an object.
#include <gtest/gtest.h>

#include "commands/study/planner_db.h"
#include "commands/task_documents/documents.h"
#include "json/json.h"

namespace {

namespace docs = quorvane_lib::commands::task_documents;
using qvtest::planner::PlannerDb;

TEST(TaskDocuments, WrittenByteForByte) {
  PlannerDb p;
  // Page p has two PDFs and a still newer image. The expected hash is h2, the newest PDF: taking
  // the newest asset of any type would give h3, taking the oldest h1. Asset fa belongs to no page
  // and is reached through file f.
  p.exec("INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES ('p', 'w1', 'Atlas', 'pdf', 0, 0);"
         "INSERT INTO assets (id, workspace_id, page_id, content_hash, mime_type, byte_size, created_at) VALUES "
         "('old', 'w1', 'p', 'h1', 'application/pdf', 1, 1), ('new', 'w1', 'p', 'h2', 'application/pdf', 1, 2), "
         "('pic', 'w1', 'p', 'h3', 'image/png', 1, 3), ('fa', 'w1', NULL, 'hf', 'application/octet-stream', 1, 4);"
         "INSERT INTO task_document_files (id, workspace_id, asset_id, file_path, original_name, created_at) VALUES "
         "('f', 'w1', 'fa', 'task-files/f/Notes \"1\".txt', 'Notes \"1\".txt', 4);"
         "INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES ('t', 'w1', 'T', 0, 0);"
         "INSERT INTO task_document_links (id, assignment_id, workspace_id, page_id, file_id, pdf_page_index, rect_x, "
         "rect_y, rect_width, rect_height, created_at) VALUES "
         "('lf', 't', 'w1', NULL, 'f', NULL, NULL, NULL, NULL, NULL, 5), "
         "('lr', 't', 'w1', 'p', NULL, 2, 0, 0.25, 1, 0.5, 6)");
  // With no page behind the link, the title is the file's original name, and the hash is null
  // although the asset has one. Quotes in the name must come out escaped.
  auto file = docs::load_task_document(p.conn, "lf");
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(quorvane_lib::json::to_compact_string(*file),
            R"({"id":"lf","assignmentId":"t","workspaceId":"w1","pageId":null,"fileName":"Notes \"1\".txt",)"
            R"("title":"Notes \"1\".txt","documentType":"file","documentHash":null,"pdfPageIndex":null,"rect":null,)"
            R"("createdAt":5})");
  // An x of 0 is a value and not a missing rectangle. The SQL gives 0 and 1 as whole numbers, yet
  // the JSON must show 0.0 and 1.0.
  auto rect = docs::load_task_document(p.conn, "lr");
  ASSERT_TRUE(rect) << rect.error().message();
  EXPECT_EQ(quorvane_lib::json::to_compact_string(*rect),
            R"({"id":"lr","assignmentId":"t","workspaceId":"w1","pageId":"p","fileName":null,"title":"Atlas",)"
            R"("documentType":"pdf","documentHash":"h2","pdfPageIndex":2,)"
            R"("rect":{"x":0.0,"y":0.25,"width":1.0,"height":0.5},"createdAt":6})");
  // An unknown id is an error with the code "database", not an empty document.
  auto missing = docs::load_task_document(p.conn, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), std::string("database"));
}

}  // namespace
