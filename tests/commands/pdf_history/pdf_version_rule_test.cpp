// When save_pdf_version records a version: forced saves, ink changes.
#include <gtest/gtest.h>

#include "commands/pdf_history/versions.h"
#include "core/ids.h"
#include "db/open.h"
#include "db/statement.h"
#include "test_support/temp_dir.h"

namespace history = quorvane_lib::commands::pdf_history;
namespace db = quorvane_lib::db;

namespace {

// Seeds a database with a PDF page and a text page, saves versions under a fixed clock, and reads
// the recorded ones back as one short string. The tests add ink strokes between saves, so the
// string shows which state each version caught. The clock is shared beyond the fixture, which is
// why the destructor clears it.
struct PdfPage {
  // Declared before the database so that it is destroyed after it.
  qvtest::TempDir dir;
  db::OpenedDatabase opened;
  sqlite3* conn = nullptr;

  PdfPage() {
    std::filesystem::create_directories(dir.path() / "vault");
    opened = std::move(db::open_database(dir.path() / "quorvane.db")).value();
    // Borrowed from opened, which keeps ownership; valid as long as the fixture lives.
    conn = opened.connection.get();
    std::string vault = (dir.path() / "vault").string();
    // The two pages differ in what the rule looks at: 'pdf' has an asset and a layer on PDF page
    // 0, while 'text' has no asset and a layer whose pdf_page_index is NULL.
    EXPECT_TRUE(db::execute_batch(conn,
        "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" + vault + "', 0, 0);"
        "INSERT INTO pages (id, workspace_id, title, page_type, file_path, created_at, updated_at) VALUES "
        "  ('pdf', 'w', 'Slides', 'pdf', 'blobs/a.pdf', 0, 0), ('text', 'w', 'Notes', 'markdown', 'n.quorvane', 0, 0);"
        "INSERT INTO assets (id, workspace_id, page_id, content_hash, mime_type, byte_size, created_at) VALUES "
        "  ('asset', 'w', 'pdf', 'a', 'application/pdf', 10, 0);"
        "INSERT INTO ink_layers (id, page_id, pdf_page_index, revision, created_at, updated_at) VALUES "
        "  ('on-pdf', 'pdf', 0, 1, 0, 0), ('own', 'text', NULL, 1, 0, 0);"));
  }
  ~PdfPage() { quorvane_lib::set_harness_clock(std::nullopt); }

  void stroke(const std::string& id, const std::string& layer) {
    EXPECT_TRUE(db::execute_batch(conn,
        "INSERT INTO ink_strokes (id, layer_id, tool, color, width, points, point_count, z_index, created_at) "
        "VALUES ('" + id + "', '" + layer + "', 'pen', 0, 1, x'', 0, 0, 0);"));
  }
  // Gives one "time:flag" per version, the flag being 1 when the stored rows mention "s2".
  // Versions of the same millisecond come in insertion order through rowid. With no versions
  // group_concat yields NULL, which becomes the empty string.
  std::string versions(const std::string& page) {
    auto stmt = db::prepare(conn, "SELECT group_concat(created_at || ':' || (rows LIKE '%\"s2\"%'), ' ') FROM "
                                  "(SELECT * FROM pdf_versions WHERE page_id = ?1 ORDER BY created_at, rowid)");
    return db::db_query_one<db::OptTextColumn>(stmt.value(), db::OneText{page}).value().value_or("");
  }
};

}  // namespace

TEST(PdfVersionRule, AnInkChangeOnAPdfPageKeepsTheStateBeforeIt) {
  PdfPage page;
  quorvane_lib::set_harness_clock(1'000'000);
  page.stroke("s1", "on-pdf");
  // The save comes before the stroke it protects against, so this version holds s1 and gets flag
  // 0.
  ASSERT_TRUE(history::save_pdf_version_for_ink_layer(page.conn, "on-pdf"));
  page.stroke("s2", "on-pdf");
  // 300 s on, the next stroke records the layer as it stood, s2 included.
  quorvane_lib::set_harness_clock(1'300'000);
  ASSERT_TRUE(history::save_pdf_version_for_ink_layer(page.conn, "on-pdf"));
  page.stroke("s3", "on-pdf");
  EXPECT_EQ(page.versions("pdf"), "1000000:0 1300000:1");
  // A text page's own layer and an unknown layer record nothing.
  ASSERT_TRUE(history::save_pdf_version_for_ink_layer(page.conn, "own"));
  // An unknown layer must count as success too, not as an error.
  ASSERT_TRUE(history::save_pdf_version_for_ink_layer(page.conn, "nope"));
  EXPECT_EQ(page.versions("text"), "");
}

TEST(PdfVersionRule, AForcedSaveRecordsOnlyAChangedState) {
  PdfPage page;
  quorvane_lib::set_harness_clock(5'000);
  ASSERT_TRUE(history::save_pdf_version(page.conn, "pdf", false));
  // Nothing changed since the line above, so forcing adds no second 5000 entry.
  ASSERT_TRUE(history::save_pdf_version(page.conn, "pdf", true));
  EXPECT_EQ(page.versions("pdf"), "5000:0");
  page.stroke("s2", "on-pdf");
  // The clock has not moved since the first version; the new stroke is enough for a forced save.
  ASSERT_TRUE(history::save_pdf_version(page.conn, "pdf", true));
  EXPECT_EQ(page.versions("pdf"), "5000:0 5000:1");
  // No page, or a page without a PDF asset, records nothing and succeeds.
  ASSERT_TRUE(history::save_pdf_version(page.conn, "nope", true));
  ASSERT_TRUE(history::save_pdf_version(page.conn, "text", true));
  EXPECT_EQ(page.versions("text"), "");
}
