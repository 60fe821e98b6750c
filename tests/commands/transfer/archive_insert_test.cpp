// Page archives read into an imported page, then inserted into a workspace:
// one table of archive shapes with what each becomes, in the database and
// the vault, or the exact error and nothing left behind.
#include <gtest/gtest.h>

#include <zip.h>

#include <fstream>
#include <iterator>
#include <set>

#include "commands/audio/recording.h"
#include "commands/transfer/import_page.h"
#include "commands/transfer/insert_page.h"
#include "core/i18n.h"
#include "core/sha256.h"
#include "db/open.h"
#include "db/statement.h"
#include "test_support/png.h"
#include "test_support/temp_dir.h"
#include "vault/package.h"

namespace {

namespace fs = std::filesystem;
namespace tr = quorvane_lib::commands::transfer;
namespace qv = quorvane_lib::vault;
namespace db = quorvane_lib::db;

// Holds borrowed pointers, so the strings behind them must stay alive and unmoved until archive()
// has turned the specs into blocks. Literals meet this by themselves; built strings need an owner
// that outlives the call.
struct BlockSpec {
  const char* type;
  const char* content;
  const char* attributes;
};

// The name is the full entry name inside the zip, with the media/ prefix that block links leave
// out: the link pics/a.png is carried as media/pics/a.png.
struct Entry {
  std::string name;
  std::string bytes;
};

// Four pixels of four bytes, all 200. The tests call this more than once and compare digests, so
// it has to yield the same bytes on each call.
std::string picture() { return qvtest::encode_png(2, 2, std::vector<std::uint8_t>(16, 200)); }

// A file that cannot be opened reads as an empty string, so a missing vault file shows up as a
// failed comparison with the expected bytes.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The archive the export writes, plus the media entries given.
std::string archive(const fs::path& folder, const qv::PageHeader& header, const std::vector<BlockSpec>& specs,
                    const std::vector<Entry>& media) {
  std::vector<qv::ContentBlock> blocks;
  for (const auto& s : specs) blocks.push_back(qv::new_content_block("p-old", s.type, s.content, s.attributes));
  auto bytes = qv::write_page_archive("p-old", header, blocks, std::nullopt);
  EXPECT_TRUE(bytes);
  // Callers pass the directory that contains the vault folder, so this file lies beside the vault
  // and vault_files() does not count it.
  const fs::path file = folder / "a.quorvane";
  // The stream is a temporary, closed at the end of this statement. That flushes the bytes to disk
  // before zip_open reads the same path.
  std::ofstream(file, std::ios::binary) << (bytes ? *bytes : std::string());
  if (media.empty()) return read_file(file);
  int error = 0;
  zip_t* za = zip_open(file.c_str(), 0, &error);
  EXPECT_TRUE(za);
  for (const auto& m : media) {
    // The last argument 0 leaves the buffer with the caller. libzip reads it when the archive is
    // closed, not here, so the entries in media must live until zip_close.
    zip_source_t* source = zip_source_buffer(za, m.bytes.data(), m.bytes.size(), 0);
    EXPECT_GE(zip_file_add(za, m.name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << m.name;
  }
  // The added entries are written to disk by this call, so the file may be read back only after
  // it.
  EXPECT_EQ(zip_close(za), 0);
  return read_file(file);
}

// The defaults describe a page that imports without complaint, so a case names just the field it
// is about. The title is fixed because the table checks for "Carried" after the insert.
qv::PageHeader header(const char* type = "markdown", const char* paper = "blank", const char* numbering = "none",
                      std::optional<std::string> icon = std::nullopt) {
  return {"Carried", type, paper, std::move(icon), {"continuous", "a4", "portrait", 20}, numbering};
}

// Members are destroyed in reverse order: the database closes before dir removes the folder
// holding it, so dir must stay declared first. conn is borrowed from opened and is valid only as
// long as that is.
struct Workspace {
  qvtest::TempDir dir;
  db::OpenedDatabase opened;
  sqlite3* conn = nullptr;
  fs::path vault;

  Workspace() {
    vault = dir.path() / "vault";
    // vault_files() walks this directory, and the iterator throws if it does not exist, even for a
    // case that stores nothing.
    fs::create_directories(vault);
    opened = std::move(db::open_database(dir.path() / "quorvane.db")).value();
    conn = opened.connection.get();
    // The inserts name workspace "w", and this row is what ties that id to the vault directory.
    EXPECT_TRUE(db::execute_batch(conn, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" +
                                            vault.string() + "', 0, 0)"));
  }

  // Returns the first column of each row as text, in the order the query gives; further columns
  // would be ignored.
  std::vector<std::string> strings(const std::string& sql) {
    auto stmt = db::prepare(conn, sql);
    EXPECT_TRUE(stmt) << sql;
    auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
    return db::collect_rows(rows.value(), [](const db::Row& r) { return db::row_text(r, 0); }).value();
  }
  std::size_t pages() { return strings("SELECT id FROM pages").size(); }
  // Each block as type|url-or-dash|content, in page order.
  std::vector<std::string> blocks(const std::string& page) {
    // A mention with only a pageId has no $.url, so coalesce turns the NULL into a dash and the
    // row reads mention|-|Other. Without it, joining with NULL would make the whole row NULL.
    return strings("SELECT block_type || '|' || coalesce(json_extract(attributes, '$.url'), '-') || '|' || content "
                   "FROM blocks WHERE page_id = '" + page + "' ORDER BY sort_order");
  }
  // Counts at any depth and skips directories, so an empty blobs folder does not change the
  // result.
  std::size_t vault_files() {
    std::size_t n = 0;
    for (auto& e : fs::recursive_directory_iterator(vault))
      if (e.is_regular_file()) ++n;
    return n;
  }
};

// A non-null error means the case must fail; the loop then moves on without looking at page,
// stored_blocks or vault_files, which is why those cases leave them null, empty and zero.
struct Case {
  const char* name;
  qv::PageHeader header;
  std::vector<BlockSpec> blocks;
  bool with_picture;  // media/pics/a.png holds a PNG
  // Imported, then inserted: the page as "type|paper|numbering|icon", its
  // blocks, and how many files the vault holds. Or the error, at either stage.
  const char* page;
  std::vector<std::string> stored_blocks;
  // Counts carried media only; a file that belongs to the page itself is subtracted before the
  // comparison.
  std::size_t vault_files;
  const char* error;
};

// The path relative to the vault under which the picture is expected: blobs/, the SHA-256 of its
// bytes in hex, then .png.
std::string picture_path() { return "blobs/" + quorvane_lib::sha256_hex(picture()) + ".png"; }

}  // namespace

TEST(ArchiveImportAndInsert, Table) {
  // Error texts are compared word for word, so the language is pinned first.
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
  const std::string stored = picture_path();
  const std::vector<Case> cases = {
      {"a canvas page comes in as a text page", header("canvas"), {{"paragraph", "old", "{}"}}, false,
       "markdown|blank|none|-", {"paragraph|-|old"}, 0, nullptr},
      {"numbering and icon are kept", header("markdown", "grid", "decimal", "\xF0\x9F\x93\x98"),
       {{"paragraph", "x", "{}"}}, false, "markdown|grid|decimal|\xF0\x9F\x93\x98", {"paragraph|-|x"}, 0, nullptr},
      {"two links to one carried picture store it once",
       header(),
       {{"image", "", R"({"url":"pics/a.png"})"}, {"image", "", R"({"url":"./pics/a.png"})"}},
       true, "markdown|blank|none|-", {"image|" + stored + "|", "image|" + stored + "|"}, 1, nullptr},
      {"a link to an entry that is not there stays as written", header(),
       {{"image", "kept", R"({"url":"blobs/none.png"})"}}, false, "markdown|blank|none|-",
       {"image|blobs/none.png|kept"}, 0, nullptr},
      {"a mention keeps the page it named", header(), {{"mention", "Other", R"({"pageId":"x"})"}}, false,
       "markdown|blank|none|-", {"mention|-|Other"}, 0, nullptr},
      {"a pdf page is refused", header("pdf"), {}, false, nullptr, {}, 0,
       "this page file holds a pdf page, which cannot be imported"},
      {"a recording outside the vault is refused", header(), {{"audio", "", R"({"url":"/abs/r.wav"})"}}, false,
       nullptr, {}, 0, "not a path inside the vault: /abs/r.wav"},
      {"an unknown paper style is refused", header("markdown", "sepia"), {{"paragraph", "x", "{}"}}, false, nullptr,
       {}, 0, "unknown paper style: sepia"},
      {"a picture link that climbs out is only looked up", header(),
       {{"image", "", R"({"url":"../../x.png"})"}}, false, "markdown|blank|none|-", {"image|../../x.png|"}, 0,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database and vault for each case, so the page and file counts start from zero.
    Workspace ws;
    std::vector<Entry> media;
    if (c.with_picture) media.push_back({"media/pics/a.png", picture()});
    auto imported = tr::import_file_as_page("a.quorvane", archive(ws.dir.path(), c.header, c.blocks, media), std::nullopt);
    // Insertion runs only when the import succeeded; otherwise the import's error is passed along.
    // A case can therefore state its error without saying which of the two stages refused.
    quorvane_lib::Result<tr::PageImportResult> inserted = imported ? tr::insert_imported_page(std::move(imported).value(), ws.conn, "w", std::nullopt)
                                                     : quorvane_lib::Result<tr::PageImportResult>(imported.error());
    if (c.error) {
      // A failed ASSERT returns from the whole test, so the cases after it do not run; the EXPECT
      // checks let the loop go on.
      ASSERT_FALSE(inserted);
      EXPECT_EQ(inserted.error().text, c.error);
      EXPECT_EQ(ws.pages(), 0u);
      continue;
    }
    ASSERT_TRUE(inserted) << inserted.error().text;
    const auto& page = inserted->page;
    EXPECT_EQ(page.title, "Carried");
    EXPECT_EQ(page.pageType + "|" + page.paperStyle + "|" + page.headingNumbering + "|" + page.icon.value_or("-"),
              c.page);
    EXPECT_EQ(ws.blocks(page.id), c.stored_blocks);
    // When the page has a file of its own in the vault it is taken off the count. Two links to one
    // picture must leave 1 here, and a page without media 0.
    EXPECT_EQ(ws.vault_files() - (page.filePath ? 1 : 0), c.vault_files);
    if (c.with_picture) {
      EXPECT_EQ(read_file(ws.vault / stored), picture());
    }
  }
}

TEST(ArchiveImportAndInsert, TheSameArchiveTwiceGivesFreshBlockIds) {
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
  Workspace ws;
  // Both rounds use these same bytes, so any block ids kept from the archive would turn up twice.
  const std::string bytes = archive(ws.dir.path(), header(), {{"paragraph", "a", "{}"}, {"paragraph", "b", "{}"}}, {});
  std::set<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    auto imported = tr::import_file_as_page("a.quorvane", bytes, std::nullopt);
    ASSERT_TRUE(imported) << imported.error().text;
    auto inserted = tr::insert_imported_page(std::move(imported).value(), ws.conn, "w", std::nullopt);
    ASSERT_TRUE(inserted) << inserted.error().text;
  }
  auto all = ws.strings("SELECT id FROM blocks");
  ids.insert(all.begin(), all.end());
  EXPECT_EQ(all.size(), 4u);
  // Two blocks inserted twice give four rows; a set of four as well shows that no id was repeated
  // between the pages.
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(ws.pages(), 2u);
}

TEST(ArchiveImportAndInsert, AttributesThatAreNotJsonLeaveNoPage) {
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
  Workspace ws;
  auto imported = tr::import_file_as_page("a.quorvane", archive(ws.dir.path(), header(), {{"paragraph", "x", "{}"}}, {}),
                                          std::nullopt);
  ASSERT_TRUE(imported) << imported.error().text;
  // The attributes are spoiled between the two stages. The import has already succeeded with valid
  // JSON, so the refusal below has to come from the insert.
  imported->blocks.front().attributes = "not json";
  auto inserted = tr::insert_imported_page(std::move(imported).value(), ws.conn, "w", std::nullopt);
  ASSERT_FALSE(inserted);
  EXPECT_STREQ(inserted.error().code(), "invalid");
  EXPECT_EQ(ws.pages(), 0u);
  // Checked besides the page count, since block rows could otherwise be left behind without their
  // page.
  EXPECT_TRUE(ws.strings("SELECT id FROM blocks").empty());
}

// More pictures than are hashed at once, and a recording after them: each
// lands under the digest of its own bytes.
TEST(ArchiveImportAndInsert, EveryCarriedFileIsNamedByItsOwnDigest) {
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
  Workspace ws;
  std::vector<BlockSpec> specs;
  std::vector<Entry> media;
  std::vector<std::string> urls, expected;
  // The list is completed before the next loop takes c_str() from it. Growing the vector later
  // could move the strings and leave the specs with dangling pointers.
  for (int i = 0; i < 6; ++i) urls.push_back(R"({"url":"pics/)" + std::to_string(i) + R"(.png"})");
  for (int i = 0; i < 6; ++i) {
    specs.push_back({"image", "", urls[i].c_str()});
    // The fill byte runs 0, 10, up to 50, so the six pictures have different digests and a mix-up
    // between them would be seen.
    std::string png = qvtest::encode_png(2, 2, std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(10 * i)));
    // The digest is taken before png is moved into media two lines down.
    expected.push_back("image|blobs/" + quorvane_lib::sha256_hex(png) + ".png|");
    media.push_back({"media/pics/" + std::to_string(i) + ".png", std::move(png)});
  }
  const std::string wav = quorvane_lib::commands::audio::encode_recording_wav("\x01\x02\x03\x04");
  // The link blobs/r.wav matches the entry media/blobs/r.wav. After the import it must carry the
  // digest name instead, with the .wav ending kept.
  specs.push_back({"audio", "", R"({"url":"blobs/r.wav"})"});
  expected.push_back("audio|blobs/" + quorvane_lib::sha256_hex(wav) + ".wav|");
  media.push_back({"media/blobs/r.wav", wav});

  auto imported = tr::import_file_as_page("a.quorvane", archive(ws.dir.path(), header(), specs, media), std::nullopt);
  ASSERT_TRUE(imported) << imported.error().text;
  auto inserted = tr::insert_imported_page(std::move(imported).value(), ws.conn, "w", std::nullopt);
  ASSERT_TRUE(inserted) << inserted.error().text;
  // Compares in page order, so a digest assigned to the wrong block fails even if all the files
  // are present.
  EXPECT_EQ(ws.blocks(inserted->page.id), expected);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(read_file(ws.vault / expected[i].substr(6, expected[i].size() - 7)), media[i].bytes) << i;
  // "audio|" is six characters, as is "image|" above, and one more "|" ends the row. Skipping 6
  // and taking size minus 7 leaves the path: of 81 characters, the 74 of blobs/, 64 hex digits and
  // .wav.
  EXPECT_EQ(read_file(ws.vault / expected[6].substr(6, expected[6].size() - 7)), wav);
}

// A refused picture after several that are being hashed ends the import
// with its error, and nothing is stored.
TEST(ArchiveImportAndInsert, APictureRefusedAfterOthersEndsTheImport) {
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
  Workspace ws;
  std::vector<std::string> urls;
  // Filled completely first, because the specs keep pointers into these strings.
  for (int i = 0; i < 5; ++i) urls.push_back(R"({"url":"pics/)" + std::to_string(i) + R"(.png"})");
  std::vector<BlockSpec> specs;
  std::vector<Entry> media;
  for (int i = 0; i < 5; ++i) {
    specs.push_back({"image", "", urls[i].c_str()});
    // Entries 0 to 3 are real pictures and the last is text under a .png name, so the refusal must
    // rest on the content and not on the extension.
    media.push_back({"media/pics/" + std::to_string(i) + ".png",
                     i == 4 ? std::string("plain text")
                            : qvtest::encode_png(2, 2, std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(i)))});
  }
  auto imported = tr::import_file_as_page("a.quorvane", archive(ws.dir.path(), header(), specs, media), std::nullopt);
  // The import itself fails, so there is no page to hand to the insert; the workspace is looked at
  // only to confirm it stayed empty.
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().text,
            "this page file is damaged: media/pics/4.png: not a PNG, JPEG, GIF, WebP, SVG, AVIF, BMP or ICO image");
  EXPECT_EQ(ws.pages(), 0u);
  EXPECT_EQ(ws.vault_files(), 0u);
}
