// The undo list of PDF page deletions: its cap and its poisoned state.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/pdf/deleted_pages.h"
#include "core/i18n.h"
#include "core/sha256.h"
#include "db/open.h"
#include "db/statement.h"
#include "test_support/temp_dir.h"

namespace pdf = quorvane_lib::commands::pdf;
namespace db = quorvane_lib::db;
namespace fs = std::filesystem;

namespace {

// A PDF page showing the 5-page fixture.
struct PdfPage {
  // Declared first and so destroyed last, after the database inside it has closed.
  qvtest::TempDir dir;
  db::OpenedDatabase opened;
  sqlite3* conn = nullptr;
  std::string hash;

  PdfPage() {
    std::ifstream in(fs::path(QV_BINARY_DIR) / "fixtures/pdf/writer5.pdf", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The hash of the very bytes written to doc.pdf is stored with the asset. The tests pass it as
    // the hash they expect the document to have.
    hash = quorvane_lib::sha256_hex(bytes.str());
    fs::create_directories(dir.path() / "vault/blobs");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(dir.path() / "vault/blobs/doc.pdf", std::ios::binary) << bytes.str();
    opened = std::move(db::open_database(dir.path() / "quorvane.db")).value();
    conn = opened.connection.get();
    const std::string vault = (dir.path() / "vault").string();
    EXPECT_TRUE(db::execute_batch(conn,
        "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" + vault + "', 0, 0);"
        "INSERT INTO pages (id, workspace_id, title, page_type, file_path, created_at, updated_at) VALUES "
        "  ('pdf', 'w', 'Slides', 'pdf', 'blobs/doc.pdf', 0, 0);"
        "INSERT INTO assets (id, workspace_id, page_id, content_hash, mime_type, byte_size, created_at) VALUES "
        "  ('asset', 'w', 'pdf', '" + hash + "', 'application/pdf', " + std::to_string(bytes.str().size()) + ", 0);"
        "INSERT INTO pdf_annotations (id, page_id, asset_id, pdf_page_index, annotation_type, rect_x, rect_y, "
        "  rect_width, rect_height, created_at, updated_at) VALUES ('note', 'pdf', 'asset', 2, 'note', 0, 0, 1, 1, 1, 1);"));
  }

  // Joins file path, revision, number of versions and number of annotations into one string, so a
  // single comparison covers all a deletion could change in these tables.
  std::string state() {
    auto stmt = db::prepare(conn,
                            "SELECT (SELECT file_path || ' ' || revision FROM pages WHERE id = 'pdf') || ' ' || "
                            "(SELECT count(*) FROM pdf_versions) || ' ' || (SELECT count(*) FROM pdf_annotations)");
    return db::db_query_one<db::TextColumn>(stmt.value(), db::NoParams{}).value();
  }
  // Counts the entries of the blobs folder, which starts with doc.pdf alone. A document written by
  // a deletion that is then refused would raise it.
  std::size_t files() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path() / "vault/blobs"),
                                                  fs::directory_iterator()));
  }
};

// Throws while the guard is held, so the guard is released during unwinding, which marks the lock
// as poisoned. The exception is swallowed because only that mark is wanted.
void poison(pdf::DeletedPdfPages& list) {
  try {
    auto guard = list.pages.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace

TEST(DeletedPdfPages, APoisonedListRefusesADeletionBeforeAnyChange) {
  PdfPage page;
  pdf::DeletedPdfPages list;
  poison(list);
  ASSERT_TRUE(list.pages.is_poisoned());
  const std::string before = page.state();
  // The hash is right and the page exists, so the poisoned list is the only reason to refuse. It
  // has to be noticed before the new document and rows are written, as such a deletion could not
  // be undone.
  auto deleted = pdf::delete_pdf_page_locked(page.conn, list, "pdf", 2, page.hash);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), quorvane_lib::translate("error.lock.deleted_pages"));
  EXPECT_EQ(page.state(), before);
  EXPECT_EQ(page.files(), 1u);
  // The hash check still comes first.
  auto stale = pdf::delete_pdf_page_locked(page.conn, list, "pdf", 2, "stale");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), quorvane_lib::translate("error.pdf_changed_elsewhere"));
  // "any" is no recorded deletion, but the lock error is reported, since the list cannot be
  // searched while it is poisoned.
  auto restored = pdf::restore_pdf_page_locked(page.conn, list, "any", page.hash);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message(), quorvane_lib::translate("error.lock.deleted_pages"));
}

TEST(DeletedPdfPages, TwentyOneDeletionsOnTwentyOnePagesDropTheFirst) {
  PdfPage page;
  // Twenty more pages share doc.pdf, each with an asset row of its own copied from the first. With
  // "pdf" that makes 21 pages, one more than the list keeps.
  for (int i = 1; i <= 20; ++i) {
    const std::string id = "p" + std::to_string(i);
    ASSERT_TRUE(db::execute_batch(page.conn,
        "INSERT INTO pages (id, workspace_id, title, page_type, file_path, created_at, updated_at) VALUES ('" + id +
        "', 'w', 'Slides', 'pdf', 'blobs/doc.pdf', 0, 0);"
        "INSERT INTO assets (id, workspace_id, page_id, content_hash, mime_type, byte_size, created_at) "
        "SELECT 'a-" + id + "', 'w', '" + id + "', content_hash, mime_type, byte_size, 0 FROM assets WHERE id = 'asset';"));
  }
  pdf::DeletedPdfPages list;
  std::vector<std::pair<std::string, std::string>> deletions;  // id, hash after
  // Every deletion passes the original hash and succeeds, so shortening the document of one page
  // leaves the others on the full one. Index 0 is "pdf", making its deletion the oldest.
  for (int i = 0; i <= 20; ++i) {
    auto deleted = pdf::delete_pdf_page_locked(page.conn, list, i ? "p" + std::to_string(i) : "pdf", 1, page.hash);
    ASSERT_TRUE(deleted) << deleted.error().message();
    deletions.emplace_back(deleted->deletionId, deleted->document.documentHash);
  }
  // The list keeps twenty entries, so the twenty-first deletion pushed this one out. Its hash is
  // still current, which leaves the missing entry as the reason for the error.
  auto first = pdf::restore_pdf_page_locked(page.conn, list, deletions[0].first, deletions[0].second);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), quorvane_lib::translate("error.pdf_deletion_expired"));
  // The remaining twenty are restored oldest first, each with the hash its page has had since the
  // deletion.
  for (std::size_t i = 1; i < deletions.size(); ++i) {
    auto restored = pdf::restore_pdf_page_locked(page.conn, list, deletions[i].first, deletions[i].second);
    ASSERT_TRUE(restored) << i << ": " << restored.error().message();
    // An equal hash means the restored document matches the original byte for byte, with all five
    // pages back.
    EXPECT_EQ(restored->documentHash, page.hash);
    EXPECT_EQ(restored->pageCount, 5u);
  }
}
