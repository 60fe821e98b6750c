// The ink commands against the least their work could cost:
// - an append of a 200-point stroke into a layer of 5,000 strokes over the
//   same append into an empty layer (medians of interleaved samples);
// - list_ink_strokes of 2,000 strokes of 200 points, answer text included,
//   over a bare SELECT of the same rows with std::to_chars of every float;
// - a reflow of 2,000 strokes with nothing to move over a bare SELECT of the
//   six placement columns, and the cost each moved stroke adds.
// Each is one benchmark that reports its ratio as a counter. The layers sit
// on a canvas page, so no page-file rewrite is scheduled.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/ink/ink_records.h"
#include "commands/ink/layers.h"
#include "commands/ink/reflow.h"
#include "commands/ink/strokes.h"
#include "core/ids.h"
#include "db/open.h"
#include "db/statement.h"
#include "json/json.h"
#include "vault/ink_store.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;
namespace ink = quorvane_lib::commands::ink;
using Clock = std::chrono::steady_clock;

// Three benchmarks share one temporary database, built on first use with an empty layer and three
// filled ones on the same page. Each runs a single library iteration, takes its own timed samples
// inside it and publishes medians and ratios as counters, so the time the library itself prints
// covers the whole sampling loop. The samples depend on the layers returning to their starting
// state: an append is deleted again, and a downward reflow is followed by one back up. A failed
// check aborts the process, in builds without assertions too, so no ratio is reported from failed
// work.
void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench setup failed: %s\n", what);
    std::abort();
  }
}

// Packs five floats per point. Point 8 with shift 3 gives 115.25, 206.75, 0.5625, 12.5 and 64. The
// steps are binary fractions, so the floats hold them exactly and their shortest decimal text
// stays short.
std::vector<float> stroke_points(int points, float shift) {
  std::vector<float> v;
  v.reserve(points * 5);
  for (int i = 0; i < points; ++i) {
    v.push_back(100.25f + i * 1.5f + shift);
    v.push_back(200.75f + i * 0.75f);
    v.push_back(0.5f + (i % 7) * 0.0625f);
    v.push_back(12.5f);
    v.push_back(i * 8.0f);
  }
  return v;
}

struct Fixture {
  fs::path root;
  db::OpenedDatabase opened;

  Fixture() {
    // mkdtemp writes the chosen name over the six X's, so the template has to be a mutable string.
    std::string templ = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    opened = std::move(db::open_database(root / "quorvane.db")).value();
    must(db::execute_batch(conn(),
                           "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) "
                           "VALUES ('w', 'W', '/v', 0, 0);"
                           "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES "
                           "('c', 'w', 'C', 'canvas', 0, 0);"
                           "INSERT INTO ink_layers (id, page_id, pdf_page_index, created_at, updated_at) VALUES "
                           "('empty', 'c', NULL, 0, 0), ('full', 'c', 0, 0, 0), ('list', 'c', 1, 0, 0), "
                           "('reflow', 'c', 2, 0, 0);")
             .has_value(),
         "rows");
    // One transaction around all 9,000 inserts; in SQLite's autocommit mode every row would
    // otherwise pay for its own commit.
    must(db::run_statement(conn(), "BEGIN").has_value(), "begin");
    fill("full", 5000, false);
    fill("list", 2000, false);
    fill("reflow", 2000, true);
    must(db::run_statement(conn(), "COMMIT").has_value(), "commit");
  }
  ~Fixture() {
    // The connection goes first, so the database is closed before its folder is deleted. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    opened.connection.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  sqlite3* conn() { return opened.connection.get(); }

  // Reflow strokes are anchored to one of 20 blocks at x 0, y 100 × block.
  void fill(const std::string& layer, int strokes, bool anchored) {
    // Prepared once and run again for every stroke. The point count 200 is written into the SQL,
    // so it has to change together with the stroke_points call below.
    auto stmt = db::prepare(conn(),
                            "INSERT INTO ink_strokes (id, layer_id, tool, color, width, points, point_count, bbox_min_x, "
                            "bbox_min_y, bbox_max_x, bbox_max_y, z_index, created_at, anchor_block_id, anchor_x, "
                            "anchor_y) VALUES (?1, ?2, 'pen', -16777216, 2.5, ?3, 200, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?10, ?11)");
    must(stmt.has_value(), "prepare");
    for (int i = 0; i < strokes; ++i) {
      auto points = stroke_points(200, static_cast<float>(i % 50));
      auto box = vault::ink_points_box(points);
      int block = i % 20;
      // Stroke 27 of an anchored layer falls on block 7 and stores "b7", 0 and 700. These must
      // equal what blocks_at(0) yields in the reflow benchmark, or its quiet pass would find
      // strokes to move.
      db::SqlParams p{new_id(), layer, db::SqlBlob{vault::encode_ink_points(points)}, box.min_x, box.min_y,
                      box.max_x, box.max_y, i,
                      anchored ? db::SqlParam("b" + std::to_string(block)) : db::SqlParam(),
                      anchored ? db::SqlParam(0.0) : db::SqlParam(),
                      anchored ? db::SqlParam(100.0 * block) : db::SqlParam()};
      must(db::db_execute(stmt.value(), db::ParamList{p}).has_value(), "insert");
    }
  }
};

// Built by the first benchmark that asks, before its timing loop starts, and destroyed at normal
// process exit, which removes the folder.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Takes a copy because it sorts. An even count averages the two middle values: 4, 1, 3, 2 gives
// 2.5. At least one sample is required.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <class F>
double micros(F&& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_AppendIntoFullLayerOverEmpty(benchmark::State& state) {
  Fixture& f = fixture();
  ink::StrokeAppend stroke;
  stroke.style.tool = "pen";
  stroke.color = -16777216;
  stroke.width = 2.5;
  stroke.points = stroke_points(200, 3);
  // Appends one stroke (timed) and removes it again (not timed), so each
  // layer keeps its size.
  auto sample = [&](const char* layer) {
    // Only the target layer changes between samples; the 200 points are built once and stay out of
    // the timing.
    stroke.layerId = layer;
    std::string id;
    double took = micros([&] {
      auto done = ink::append_ink_stroke_locked(f.conn(), stroke);
      must(done.has_value(), "append");
      id = done->id;
    });
    // Deletes by the id the append returned, so the strokes the fixture inserted stay untouched.
    must(db::execute_sql(f.conn(), "DELETE FROM ink_strokes WHERE id = ?1", db::OneText{id}).has_value(), "delete");
    return took;
  };
  for (int i = 0; i < 20; ++i) sample("empty"), sample("full");  // warm the page cache
  for (auto _ : state) {
    std::vector<double> empty, full;
    // Alternating the layers lets a slow spell of the machine weigh on both medians rather than on
    // one side of the ratio.
    for (int i = 0; i < 400; ++i) {
      empty.push_back(sample("empty"));
      full.push_back(sample("full"));
    }
    state.counters["empty_p50_us"] = median(empty);
    state.counters["full_p50_us"] = median(full);
    state.counters["ratio"] = median(full) / median(empty);
  }
}
// One iteration is enough because the body takes its own 400 samples per layer. The counters are
// assigned, not summed, so further iterations would just overwrite them.
BENCHMARK(BM_AppendIntoFullLayerOverEmpty)->Iterations(1)->Unit(benchmark::kMillisecond);

// The rows of list_ink_strokes read bare, every float written as text.
std::size_t bare_stroke_read(sqlite3* conn, std::string& out) {
  out.clear();
  auto stmt = db::prepare(conn, "SELECT " + std::string(vault::kStoredStrokeColumns) +
                                    " FROM ink_strokes WHERE layer_id = ?1 ORDER BY z_index, created_at, rowid");
  must(stmt.has_value(), "prepare");
  sqlite3_stmt* s = stmt.value().get();
  // SQLITE_STATIC makes SQLite keep the pointer without copying; a string literal outlives the
  // statement.
  sqlite3_bind_text(s, 1, "list", -1, SQLITE_STATIC);
  std::size_t rows = 0;
  char buffer[32];
  while (sqlite3_step(s) == SQLITE_ROW) {
    ++rows;
    out.append(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    // Relies on the order of kStoredStrokeColumns: text in column 0 and the points blob in column
    // 5. Reordering that list would break this read.
    const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(s, 5));
    int bytes = sqlite3_column_bytes(s, 5);
    for (int at = 0; at + 4 <= bytes; at += 4) {
      float x;
      // memcpy because the blob's bytes need not be aligned for a float.
      std::memcpy(&x, blob + at, 4);
      // to_chars writes the shortest text that reads back as the same float and adds no
      // terminating zero, hence the append up to its end pointer.
      auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
      out.append(buffer, end);
      out.push_back(',');
    }
  }
  return rows;
}

void BM_ListStrokesOverBareRead(benchmark::State& state) {
  Fixture& f = fixture();
  std::string answer, bare;
  // Both halves of the command are timed, loading the rows and building the JSON text, since the
  // baseline also produces text.
  auto listed = [&] {
    auto strokes = ink::load_ink_strokes(f.conn(), "list");
    must(strokes.has_value(), "list");
    answer = ink::ink_strokes_to_json(*strokes);
  };
  for (auto _ : state) {
    std::vector<double> list, read;
    for (int i = 0; i < 15; ++i) {
      list.push_back(micros(listed));
      // The row count is checked in every sample, so a baseline that read nothing cannot pass as a
      // fast one.
      read.push_back(micros([&] { must(bare_stroke_read(f.conn(), bare) == 2000, "rows"); }));
    }
    state.counters["list_p50_ms"] = median(list) / 1000;
    state.counters["bare_p50_ms"] = median(read) / 1000;
    state.counters["ratio"] = median(list) / median(read);
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
  }
}
BENCHMARK(BM_ListStrokesOverBareRead)->Iterations(1)->Unit(benchmark::kMillisecond);

void bare_placement_read(sqlite3* conn) {
  auto stmt = db::prepare(conn,
                          "SELECT id, anchor_block_id, anchor_x, anchor_y, bbox_min_y, bbox_max_y FROM ink_strokes "
                          "WHERE layer_id = ?1");
  must(stmt.has_value(), "prepare");
  sqlite3_stmt* s = stmt.value().get();
  sqlite3_bind_text(s, 1, "reflow", -1, SQLITE_STATIC);
  // The sums give each fetched column a use, and DoNotOptimize below keeps the totals alive.
  double sum = 0;
  std::size_t text = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    text += static_cast<std::size_t>(sqlite3_column_bytes(s, 0)) + sqlite3_column_bytes(s, 1);
    sum += sqlite3_column_double(s, 2) + sqlite3_column_double(s, 3) + sqlite3_column_double(s, 4) +
           sqlite3_column_double(s, 5);
  }
  benchmark::DoNotOptimize(sum);
  benchmark::DoNotOptimize(text);
}

void BM_ReflowWithNothingToMoveOverBareSelect(benchmark::State& state) {
  Fixture& f = fixture();
  // Twenty blocks 100 apart, shifted by dy: block 7 stands at 700 for dy 0 and at 710 for dy 10.
  auto blocks_at = [](double dy) {
    std::vector<ink::BlockPosition> blocks;
    for (int b = 0; b < 20; ++b) blocks.push_back({"b" + std::to_string(b), 0, 100.0 * b + dy, 90});
    return blocks;
  };
  const auto still = blocks_at(0), down = blocks_at(10);
  // The expected count proves which path was timed: 0 when the positions match the stored anchors,
  // 2,000 when every stroke had to move.
  auto reflow = [&](const std::vector<ink::BlockPosition>& blocks, std::uint64_t expected) {
    auto moved = ink::reflow_ink_layer_locked(f.conn(), "reflow", blocks);
    must(moved.has_value() && *moved == expected, "reflow");
  };
  for (auto _ : state) {
    std::vector<double> quiet, bare, moving;
    for (int i = 0; i < 30; ++i) {
      quiet.push_back(micros([&] { reflow(still, 0); }));
      bare.push_back(micros([&] { bare_placement_read(f.conn()); }));
    }
    // Every stroke follows its block down and back up again.
    for (int i = 0; i < 10; ++i) {
      // Down comes first because the anchors start at the still positions. The pair ends where it
      // began, which the next pair and any later quiet pass need.
      moving.push_back(micros([&] { reflow(down, 2000); }));
      moving.push_back(micros([&] { reflow(still, 2000); }));
    }
    state.counters["reflow_p50_ms"] = median(quiet) / 1000;
    state.counters["bare_p50_ms"] = median(bare) / 1000;
    state.counters["ratio"] = median(quiet) / median(bare);
    // Takes the quiet pass off as the fixed cost and spreads the rest over the strokes: 22,000 µs
    // moving against 2,000 µs quiet would give 10 µs each.
    state.counters["us_per_moved_stroke"] = (median(moving) - median(quiet)) / 2000;
  }
}
BENCHMARK(BM_ReflowWithNothingToMoveOverBareSelect)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
