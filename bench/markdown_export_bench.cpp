// A page of 5,000 blocks with 500 pictures rendered as Markdown with its
// attachments, beside the plain text of the same page.
#include <benchmark/benchmark.h>

#include "commands/export/text.h"
#include "export_page_fixture.h"
#include "vault/page_io.h"

namespace {

namespace ex = quorvane_lib::commands::export_;
namespace db = quorvane_lib::db;

qvbench::ExportPage& page() {
  // 500 and 4,500 make up the 5,000 blocks; the attachment check in BM_PageMarkdown depends on the
  // 500.
  static qvbench::ExportPage p = qvbench::make_export_page(500, 256, 0, 4500);
  return p;
}

void BM_PageMarkdown(benchmark::State& state) {
  auto& p = page();
  for (auto _ : state) {
    // Taken anew in each iteration of both benchmarks, so the lock's cost is in both figures. The
    // guard must outlive the use of the connection.
    auto guard = db::lock_database(*p.database);
    auto md = ex::collect_page_attachments((*guard)->get(), "p");
    // A rendering that lost pictures would look faster, so the count is checked too.
    if (!md || md->attachments.size() != 500) state.SkipWithError("markdown export failed");
    benchmark::DoNotOptimize(md);
  }
}
BENCHMARK(BM_PageMarkdown)->Unit(benchmark::kMillisecond);

void BM_PagePlainText(benchmark::State& state) {
  auto& p = page();
  for (auto _ : state) {
    auto guard = db::lock_database(*p.database);
    auto text = quorvane_lib::vault::render_page_text_content((*guard)->get(), "p", true);
    if (!text) state.SkipWithError("text export failed");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_PagePlainText)->Unit(benchmark::kMillisecond);

}  // namespace
