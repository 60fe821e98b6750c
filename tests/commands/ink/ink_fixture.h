// A database with pages and ink layers for the ink tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <limits>
#include <string>
#include <vector>

#include "db/open.h"
#include "db/statement.h"
#include "test_support/temp_dir.h"
#include "vault/ink_store.h"
#include "vault/task_catalog.h"

namespace qvtest::ink_fixture {

namespace db = quorvane_lib::db;
namespace vault = quorvane_lib::vault;
namespace catalog = quorvane_lib::vault::task_catalog;

inline constexpr float kInf = std::numeric_limits<float>::infinity();

// Workspaces w1 (pages m: markdown, c: canvas) and w2 (page f: pdf), each
// with an own layer (Lm, Lc, Lf) and a layer of PDF page 0 on f (Lf0).
struct Ink {
  // Declared before the database, so it is destroyed after it: members go in reverse order, and
  // the connection is gone before the folder object is.
  qvtest::TempDir dir;
  db::OpenedDatabase opened;
  // Borrowed from `opened`, which owns the connection; it must not be closed here or used after
  // the fixture is gone.
  sqlite3* conn = nullptr;

  // Opens a new database in the temporary folder and fills in the rows described above. Lm, Lc and
  // Lf have a NULL pdf_page_index, which marks them as the page's own layer, while Lf0 has index
  // 0.
  Ink() {
    opened = std::move(db::open_database(dir.path() / "quorvane.db")).value();
    conn = opened.connection.get();
    exec("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES "
         "('w1', 'One', '" + (dir.path() / "v1").string() + "', 0, 0), ('w2', 'Two', '" +
         (dir.path() / "v2").string() + "', 0, 0);"
         "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES "
         "('m', 'w1', 'M', 'markdown', 0, 0), ('c', 'w1', 'C', 'canvas', 0, 0), ('f', 'w2', 'F', 'pdf', 0, 0);"
         "INSERT INTO ink_layers (id, page_id, pdf_page_index, created_at, updated_at) VALUES "
         "('Lm', 'm', NULL, 0, 0), ('Lc', 'c', NULL, 0, 0), ('Lf', 'f', NULL, 0, 0), ('Lf0', 'f', 0, 0, 0);");
    // The pending entries live in the process and not in this database, so those of an earlier
    // test would otherwise still be seen.
    catalog::clear_pending_catalog_entries();
  }

  // Returns void because ASSERT_TRUE needs that. A failure is recorded and leaves this function,
  // but the calling test goes on.
  void exec(const std::string& sql) { ASSERT_TRUE(db::execute_batch(conn, sql)) << sql; }
  // For queries that give one text value; the two helpers below do the same for a floating-point
  // number and an integer.
  std::string text(const std::string& sql) {
    return db::query_one_sql<db::TextColumn>(conn, sql, db::NoParams{}).value();
  }
  double number(const std::string& sql) {
    return db::query_one_sql<db::NumberColumn>(conn, sql, db::NoParams{}).value();
  }
  std::int64_t integer(const std::string& sql) {
    return db::query_one_sql<db::IntColumn>(conn, sql, db::NoParams{}).value();
  }
  // The layer's and its page's revision, as "layer/page".
  std::string revisions(const std::string& layer) {
    // For a layer at revision 3 on a page at revision 7 this gives "3/7", so one comparison covers
    // both counters.
    return text("SELECT l.revision || '/' || p.revision FROM ink_layers l JOIN pages p ON p.id = l.page_id "
                "WHERE l.id = '" + layer + "'");
  }
  // Every stroke row, every column, in rowid order.
  std::string strokes_dump() {
    // quote() writes blobs as hex and NULL as a word, so dumps taken before and after a call can
    // be compared as text. group_concat over no rows is NULL, which IFNULL turns into an empty
    // string for an empty table.
    return text("SELECT IFNULL(group_concat(quote(id) || quote(layer_id) || quote(tool) || quote(color) || "
                "quote(width) || quote(points) || quote(point_count) || quote(bbox_min_x) || quote(bbox_min_y) || "
                "quote(bbox_max_x) || quote(bbox_max_y) || quote(z_index) || quote(created_at) || "
                "quote(anchor_block_id) || quote(anchor_x) || quote(anchor_y) || quote(pen) || quote(ribbon) || "
                "quote(audio_anchor) || quote(pen_model), ';'), '') FROM (SELECT * FROM ink_strokes ORDER BY rowid)");
  }

  // Place of a stroke relative to a block. A stroke without an anchor gets NULL in all three
  // anchor columns.
  struct Anchor {
    std::string block;
    double x = 0, y = 0;
  };
  // A stroke row written directly, its box computed from its points.
  void add_stroke(const std::string& id, const std::string& layer, const std::vector<float>& floats,
                  std::int64_t z = 0, std::optional<Anchor> anchor = std::nullopt,
                  std::optional<std::string> audio = std::nullopt) {
    vault::InkBox box = vault::ink_points_box(floats);
    // A point takes five floats, so the count is the size divided by five, rounded down: 12 floats
    // count as 2 points, though all 12 are stored. The order of the values must match the numbered
    // parameters of the statement below.
    db::SqlParams p{id, layer, db::SqlBlob{vault::encode_ink_points(floats)},
                    static_cast<std::int64_t>(floats.size() / 5), box.min_x, box.min_y, box.max_x, box.max_y, z,
                    anchor ? db::SqlParam(anchor->block) : db::SqlParam(), anchor ? db::SqlParam(anchor->x) : db::SqlParam(),
                    anchor ? db::SqlParam(anchor->y) : db::SqlParam(), audio};
    // Tool, colour, width and creation time are fixed; a test that needs others has to update the
    // row.
    auto done = db::execute_sql(conn,
                                "INSERT INTO ink_strokes (id, layer_id, tool, color, width, points, point_count, "
                                "bbox_min_x, bbox_min_y, bbox_max_x, bbox_max_y, z_index, created_at, anchor_block_id, "
                                "anchor_x, anchor_y, audio_anchor) VALUES (?1, ?2, 'pen', 7, 1.5, ?3, ?4, ?5, ?6, ?7, "
                                "?8, ?9, 0, ?10, ?11, ?12, ?13)",
                                db::ParamList{p});
    ASSERT_TRUE(done) << done.error().text();
  }
  // Reads the stored points back as floats. An empty result can mean that the query gave no value
  // or that the blob holds no whole point.
  std::vector<float> points_of(const std::string& id) {
    auto stmt = db::prepare(conn, "SELECT points FROM ink_strokes WHERE id = ?1");
    auto bytes = db::db_query_row(stmt.value(), db::OneText{id}, [](const db::Row& r) { return db::row_blob(r, 0); });
    if (!bytes) return {};
    return vault::decode_ink_points(std::string(bytes->begin(), bytes->end()));
  }
};

// Builds a stroke in the exchange form, with its points already encoded. Fields not set here keep
// their defaults, so a test adds an audio anchor itself.
inline vault::PageInkStroke page_stroke(std::int64_t z, std::vector<float> floats) {
  vault::PageInkStroke s;
  s.tool = "pen";
  s.width = 1;
  s.zIndex = z;
  s.points = vault::encode_ink_points(floats);
  return s;
}

// The size is fixed at 800 by 600, so a layer that keeps another size shows that these values were
// not taken over.
inline vault::PageInk page_ink(std::string paper, std::vector<vault::PageInkStroke> strokes) {
  vault::PageInk ink;
  ink.paperStyle = std::move(paper);
  ink.width = 800;
  ink.height = 600;
  ink.strokes = std::move(strokes);
  return ink;
}

}  // namespace qvtest::ink_fixture
