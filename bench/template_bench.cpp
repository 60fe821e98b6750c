// A template of 200 text pages of 20 blocks applied in one transaction,
// beside the same pages made one by one with page creation and a content
// save, in the same run; and five collections of 200 rows, reported per row
// with the resident peak.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/content/content_save.h"
#include "commands/page/page_record.h"
#include "commands/template/engine.h"
#include "core/allocator.h"
#include "core/ids.h"
#include "db/open.h"
#include "db/statement.h"
#include "peak_memory.h"
#include "workspace_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;

// The allocator as the program sets it at start.
const bool allocator_tuned = (tune_allocator(), true);
namespace tpl = quorvane_lib::commands::templates;

using Fixture = qvbench::WorkspaceFixture;

// One workspace for all the benchmarks here. Nothing is cleared between them or between
// iterations, so their order and iteration counts belong to the conditions of the measurement.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Blocks 0 and 10 are level 2 headings and the other 18 are paragraphs. Both page benchmarks take
// their content from here, so they store the same text.
std::vector<vault::FileBlock> page_blocks() {
  std::vector<vault::FileBlock> blocks;
  for (int b = 0; b < 20; ++b)
    blocks.push_back({"b" + std::to_string(b), b % 10 == 0 ? "heading" : "paragraph",
                      "Block " + std::to_string(b) + " with some **bold** text", b % 10 == 0 ? "{\"level\":2}" : "{}",
                      std::nullopt});
  return blocks;
}

// Each page gets the same block ids, b0 to b19, so within the template they are unique per page
// only.
tpl::Template pages_template() {
  tpl::Template t;
  t.format = "quorvane.template";
  t.version = 1;
  for (int p = 0; p < 200; ++p) {
    tpl::TemplatePage page;
    page.title = "Page " + std::to_string(p);
    page.blocks = page_blocks();
    t.pages.push_back(std::move(page));
  }
  return t;
}

void BM_TemplatePages(benchmark::State& state) {
  auto& f = fixture();
  const tpl::Template t = pages_template();
  for (auto _ : state) {
    // Despite its name, this call is the whole timed work: it takes the connection and the target
    // workspace and applies the template, which was built before the loop.
    auto made = tpl::parse_template(f.conn(), t, "w", std::nullopt);
    if (!made) state.SkipWithError(made.error().message().c_str());
  }
}
BENCHMARK(BM_TemplatePages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SamePagesOneByOne(benchmark::State& state) {
  auto& f = fixture();
  const auto blocks = page_blocks();
  for (auto _ : state) {
    for (int p = 0; p < 200; ++p) {
      // The page has to exist first, because the conversion and the save below both need the id it
      // was given.
      auto page = commands::page::create_page_body(f.conn(), "w", std::nullopt, "Page " + std::to_string(p),
                                                   "markdown", std::nullopt, std::nullopt);
      if (!page) state.SkipWithError("create failed");
      auto content = vault::file_records_to_blocks(page->id, blocks);
      // The same 20 records serve all 200 pages, so each block gets a new id here; otherwise b0 to
      // b19 would come back on every page.
      for (auto& b : content) b.id = new_id();
      auto saved = commands::content::save_page_content(f.conn(), page->id, content, false, std::nullopt, std::nullopt);
      if (!saved) state.SkipWithError(saved.error().message().c_str());
    }
  }
}
BENCHMARK(BM_SamePagesOneByOne)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FiveCollectionsOf200Rows(benchmark::State& state) {
  auto& f = fixture();
  tpl::Template t;
  t.format = "quorvane.template";
  t.version = 1;
  for (int c = 0; c < 5; ++c) {
    tpl::TemplateDatabase d;
    d.key = "d" + std::to_string(c);
    d.name = "Collection " + std::to_string(c);
    // The keys carry the collection's number, so no two collections share one: collection 3 has
    // t3, n3 and r3. Each relation points to collection d0, and in d0 itself that is its own
    // collection.
    d.properties = {{"t" + std::to_string(c), "Text", "text", "{}"},
                    {"n" + std::to_string(c), "Number", "number", "{}"},
                    {"r" + std::to_string(c), "Link", "relation", "{\"collectionId\":\"d0\"}"}};
    for (int r = 0; r < 200; ++r) {
      tpl::TemplateRow row;
      row.key = "row" + std::to_string(c) + "-" + std::to_string(r);
      row.title = "Row " + std::to_string(r);
      // Row 7 of collection 3 has the key row3-7 and links to row0-7. Each collection has the same
      // 200 row numbers, so each link finds its target; in d0 a row links to itself.
      row.values = {{"t" + std::to_string(c), "text " + std::to_string(r)},
                    {"n" + std::to_string(c), std::to_string(r)},
                    {"r" + std::to_string(c), "[\"row0-" + std::to_string(r) + "\"]"}};
      d.rows.push_back(std::move(row));
    }
    t.databases.push_back(std::move(d));
  }
  for (auto _ : state) {
    auto made = tpl::parse_template(f.conn(), t, "w", std::nullopt);
    if (!made) state.SkipWithError(made.error().message().c_str());
  }
  // Each iteration makes 5 * 200 = 1000 rows. kIsRate divides the rows by the CPU time and kInvert
  // turns that round into seconds per row: 5 iterations in 2 s give 2 / 5000 = 0.0004. The 1000
  // must follow the loop bounds above.
  state.counters["per_row"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate |
                                                                             benchmark::Counter::kInvert);
  state.counters["peak_kib"] = static_cast<double>(qvbench::peak_kib());
}
BENCHMARK(BM_FiveCollectionsOf200Rows)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

