/*
 * Checks how a page's stored file path is resolved inside its vault, how a page file is written or
 * moved there, and how links are handled when files are looked up. The fixture builds a temporary
 * tree with a vault, a folder beside it and a database whose one workspace points at the vault.
 * Tests insert page rows, call the path functions and then compare both the disk and the row,
 * since the two must agree.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/i18n.h"
#include "db/open.h"
#include "test_support/temp_dir.h"
#include "vault/package.h"
#include "vault/paths.h"

namespace {

namespace fs = std::filesystem;
namespace qv = quorvane_lib::vault;
using namespace quorvane_lib;

// Member order matters: vault and outside are built from tmp, so tmp must come first. Destruction
// runs the other way, so the connection closes before tmp goes.
class PagePathTest : public ::testing::Test {
 protected:
  qvtest::TempDir tmp;
  fs::path vault = tmp.path() / "vaults" / "w1";
  fs::path outside = tmp.path() / "outside";
  db::Connection conn;

  void SetUp() override {
    // Error texts are compared word for word, so the language must be fixed.
    set_ui_language(UiLanguage::English);
    auto opened = db::open_database(tmp.path() / "quorvane.db");
    ASSERT_TRUE(opened) << opened.error().text;
    conn = std::move(opened->connection);
    fs::create_directories(vault);
    fs::create_directories(outside);
    run("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w1', 'W', '" +
        vault.string() + "', 1, 1)");
  }

  // A failed assertion here returns only from this helper; the test that called it goes on.
  void run(const std::string& sql) { ASSERT_TRUE(db::execute_batch(conn.get(), sql)) << sql; }

  // Without a path the column is NULL, which marks a page with no backing file. The values are
  // pasted into the SQL, so neither may contain a single quote.
  void page(const std::string& id, const std::optional<std::string>& file_path) {
    std::string fp = file_path ? "'" + *file_path + "'" : "NULL";
    run("INSERT INTO pages (id, workspace_id, title, file_path, created_at, updated_at) VALUES ('" + id +
        "', 'w1', 'T', " + fp + ", 1, 1)");
  }

  // Expects the page row to exist with a path that is not NULL, as the result is dereferenced
  // unchecked.
  std::string stored_path(const std::string& id) {
    auto stmt = db::prepare(conn.get(), "SELECT file_path FROM pages WHERE id = ?1");
    return *db::db_query_one<db::TextColumn>(*stmt, db::OneText{id});
  }

  // Gives the bytes of a valid package with one empty paragraph. It names page "p" whichever page
  // it is then stored for.
  std::string package() {
    qv::PageHeader h{"T", "markdown", "blank", std::nullopt, qv::default_page_layout(), "none"};
    return *qv::write_page_archive("p", h, {qv::new_paragraph_block("p")}, std::nullopt);
  }

  // Skips the vault, the backups and the database with any file sharing its name as a prefix. The
  // iterator does not follow directory links, so a file written through a link in the vault is
  // found at its real place and listed.
  std::vector<fs::path> files_outside_vault() {
    std::vector<fs::path> out;
    for (auto& e : fs::recursive_directory_iterator(tmp.path())) {
      auto rel = fs::relative(e.path(), tmp.path()).string();
      if (e.is_regular_file() && rel.rfind("vaults/w1/", 0) != 0 && rel.rfind("quorvane.db", 0) != 0 &&
          rel.rfind("backups", 0) != 0)
        out.push_back(e.path());
    }
    return out;
  }
};

TEST_F(PagePathTest, RefusesPathsThatLeaveTheVault) {
  fs::create_directories(vault / "link");
  fs::remove(vault / "link");
  fs::create_directory_symlink(outside, vault / "link");
  // Joining an absolute path to the vault would replace the vault altogether. "a/../../x" leaves
  // only at its second step up, and "link/x.quorvane" looks harmless until the link is followed.
  // "./x" and "a//b" would stay inside but are refused too.
  const std::string cases[] = {(outside / "x").string(), "../x", "a/../../x", "./x", "", "a//b", "link/x.quorvane"};
  int n = 0;
  for (const auto& fp : cases) {
    std::string id = "p" + std::to_string(n++);
    page(id, fp);
    auto r = qv::resolve_page_file_path(conn.get(), id);
    ASSERT_FALSE(r) << fp;
    EXPECT_EQ(r.error().text, "page path escapes the vault") << fp;
    // The package itself is valid, so the refusal comes from the path; the check after the loop
    // shows that nothing was written elsewhere.
    EXPECT_FALSE(qv::relocate_page_file(conn.get(), id, package())) << fp;
  }
  EXPECT_EQ(files_outside_vault(), std::vector<fs::path>{});
  page("folder", std::nullopt);
  EXPECT_EQ(qv::resolve_page_file_path(conn.get(), "folder").error().text, "page has no backing file");
  auto missing = qv::resolve_page_file_path(conn.get(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CommandError::Kind::Database);
}

TEST_F(PagePathTest, StoresPackagesAndMovesLegacyFiles) {
  // The folder "sub" does not exist yet; storing the package creates it.
  page("p", "sub/p.quorvane");
  ASSERT_TRUE(qv::relocate_page_file(conn.get(), "p", package()));
  EXPECT_TRUE(fs::is_regular_file(vault / "sub" / "p.quorvane"));

  // Storing a package for a Markdown page takes three steps that must all show: the package
  // appears under the new extension, the old file goes, and the row names the new file.
  page("old", "old.md");
  std::ofstream(vault / "old.md") << "# legacy\n";
  ASSERT_TRUE(qv::relocate_page_file(conn.get(), "old", package()));
  EXPECT_FALSE(fs::exists(vault / "old.md"));
  EXPECT_TRUE(qv::read_page_archive(*qv::read_file_if_exists(vault / "old.quorvane").value()));
  EXPECT_EQ(stored_path("old"), "old.quorvane");
}

TEST_F(PagePathTest, LeavesANonPackageAtTheTargetAlone) {
  page("old", "n.md");
  std::ofstream(vault / "n.md") << "# legacy\n";
  // The target name is taken by something that cannot be read as a package, so it may be a user's
  // file and must not be overwritten.
  std::ofstream(vault / "n.quorvane") << "not a zip";
  auto r = qv::relocate_page_file(conn.get(), "old", package());
  ASSERT_FALSE(r);
  // Only the start of the message is compared, as the rest may carry more detail.
  EXPECT_EQ(r.error().text.rfind((vault / "n.quorvane").string() + " already exists and is left alone: this page file is damaged: invalid Zip archive", 0), 0u)
      << r.error().text;
  // After the refusal the old file and the row are both unchanged, so the page still finds its
  // content.
  EXPECT_TRUE(fs::exists(vault / "n.md"));
  EXPECT_EQ(stored_path("old"), "n.md");
}

// One lookup object answers a whole batch: a folder it has seen free of
// links must not let a later link in that folder, or below a linked folder, through.
TEST_F(PagePathTest, OneCanonicalVaultChecksEveryFileOfABatch) {
  auto touch = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  };
  touch(vault / "blobs" / "a.png");
  touch(vault / "blobs" / "sub" / "c.png");
  touch(vault / "top.png");
  touch(outside / "b.png");
  fs::create_symlink(outside / "b.png", vault / "blobs" / "out.png");
  fs::create_symlink(vault / "blobs" / "a.png", vault / "blobs" / "in.png");
  fs::create_symlink(outside, vault / "linked");
  fs::create_directories(vault / "blobs" / "dir.png");
  // Found paths come back with links resolved, and the temporary folder may itself lie below a
  // link, so the expected paths need the canonical root.
  const fs::path root = fs::canonical(vault);
  const qv::CanonicalVault lookup(vault);
  struct Case {
    const char* relative;
    std::optional<fs::path> found;
  } cases[] = {
      {"blobs/a.png", root / "blobs" / "a.png"},
      {"blobs/out.png", std::nullopt},
      {"blobs/in.png", root / "blobs" / "a.png"},
      {"blobs/none.png", std::nullopt},
      {"blobs/dir.png", std::nullopt},
      {"blobs/sub/c.png", root / "blobs" / "sub" / "c.png"},
      {"linked/b.png", std::nullopt},
      {"linked/b.png", std::nullopt},
      {"top.png", root / "top.png"},
      {"blobs/a.png", root / "blobs" / "a.png"},
      {"blobs/out.png", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup.file(c.relative), c.found) << c.relative;
}

}  // namespace
