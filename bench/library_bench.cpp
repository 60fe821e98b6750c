// Listing 200 drawings of 20 strokes of 200 points, beside a bare SELECT of
// their contents read and written by the stored-record reader and the
// writer, in the same run; and the resident growth of saving a 40 MiB
// picture, against the body's size.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/image/image.h"
#include "commands/library_element/library.h"
#include "core/allocator.h"
#include "core/ids.h"
#include "db/open.h"
#include "db/statement.h"
#include "json/json.h"
#include "peak_memory.h"
#include "workspace_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;

// The allocator as the program sets it at start.
const bool allocator_tuned = (tune_allocator(), true);
namespace lib = quorvane_lib::commands::library_element;

// The base constructor gets the SQL for page 'p', whose id the image benchmark passes; the body
// then adds the drawings that the other two benchmarks read.
struct Fixture : qvbench::WorkspaceFixture {
  Fixture()
      : WorkspaceFixture(
            "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES "
            "('p', 'w', 'P', 'markdown', 0, 0);") {
    lib::InkContent content;
    for (int s = 0; s < 20; ++s) {
      lib::ElementStroke stroke{"pen", -16777216, 2.5, {}, {}};
      // Each point is five floats in a row, so a stroke holds 1,000. The farthest point, stroke 19
      // at i = 199, has x 248.75 and y 66.5 + 19.9 = 86.4, within the 250 by 90 stored with the
      // row.
      for (int i = 0; i < 200; ++i)
        stroke.points.insert(stroke.points.end(), {i * 1.25f, s * 3.5f + i * 0.1f, 0.5f, 0.0f, i * 8.0f});
      stroke.extras["pen"] = json::Value::from_string("ballpoint");
      content.strokes.push_back(std::move(stroke));
    }
    // Written out once: the rows differ only in id and name.
    const std::string text = json::to_compact_string(content);
    for (int e = 0; e < 200; ++e) {
      db::SqlParams p{new_id(), "Drawing " + std::to_string(e), text};
      (void)db::execute_sql(conn(),
                            "INSERT INTO library_elements (id, workspace_id, name, kind, content, width, height, "
                            "created_at, updated_at) VALUES (?1, 'w', ?2, 'ink', ?3, 250, 90, 0, 0)",
                            db::ParamList{p});
    }
  }
};

Fixture& fixture() {
  // Built on the first call, which each benchmark makes before its timed loop, so filling the
  // database is not measured. All three share it.
  static Fixture f;
  return f;
}

void BM_ListDrawings(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto list = lib::list_all_library_elements(f.conn());
    if (!list) state.SkipWithError(list.error().message().c_str());
    std::string out = "[";
    for (const auto& element : *list) lib::serialize_library_element(out, element);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ListDrawings)->Unit(benchmark::kMillisecond);

void BM_BareSelectReadWrite(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto stmt = db::prepare(f.conn(), "SELECT content FROM library_elements");
    auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
    std::string out;
    while (true) {
      auto next = rows->next();
      // The first test is for a failed step, the second for the end of the rows; both stop the
      // loop.
      if (!next || !*next) break;
      auto text = db::row_text(**next, 0);
      auto content = lib::read_ink_content(*text);
      for (const auto& stroke : content->strokes) json::write(out, stroke);
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BareSelectReadWrite)->Unit(benchmark::kMillisecond);

void BM_SaveImage40MiB(benchmark::State& state) {
  auto& f = fixture();
  const std::size_t size = 40u << 20;
  for (auto _ : state) {
    state.PauseTiming();
    // Read before the body exists, so the growth includes the body itself: a rise of 40,960 KiB
    // gives 1.0, twice that 2.0.
    long before = qvbench::peak_kib();
    std::string body(size, '\x5a');
    const char png[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
    // The literal holds zero bytes, so its length comes from sizeof, less the closing null: 16
    // bytes. The rest stays filler.
    body.replace(0, sizeof png - 1, png, sizeof png - 1);
    body[size - 1] = static_cast<char>(state.iterations());
    state.ResumeTiming();
    // Moved, since a copy would keep a second 40 MiB alive and add to the growth.
    auto checked = commands::image::check_image_bytes(std::move(body));
    if (!checked) state.SkipWithError(checked.error().message().c_str());
    auto saved = lib::save_image_element(f.conn(), "p", "big", 0, 0, *checked);
    if (!saved) state.SkipWithError(saved.error().message().c_str());
    state.counters["growth_over_body"] =
        static_cast<double>(qvbench::peak_kib() - before) * 1024.0 / static_cast<double>(size);
  }
}
// Each iteration would overwrite the counter; with one, it is the figure of a single save.
BENCHMARK(BM_SaveImage40MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
