// Figures of PDF page edits on a 300-page 60 MB PDF, each body timed as it
// runs under the database lock: a move and a deletion against
// `qpdf in out` + `pdftotext in` of the same file, an insertion against
// `qpdf in out`, and peak RSS growth of each; the undo of a deletion on a
// page with 5,000 strokes against `get_pdf_document` of the same page.
//
// Needs /usr/bin/python3, qpdf and poppler-utils on PATH.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/pdf/deleted_pages.h"
#include "commands/pdf/document_view.h"
#include "commands/pdf/import.h"
#include "commands/pdf/page_edit.h"
#include "commands/transfer/import_file.h"
#include "db/checkpoint.h"
#include "db/open.h"
#include "pdf_bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;
namespace pdf = commands::pdf;

using pdf_bench::exec;
using pdf_bench::peak_growth;
using pdf_bench::shell;

struct Notebook {
  fs::path folder;
  fs::path vault;
  fs::path file;
  db::OpenedDatabase db;
  sqlite3* conn() { return db.connection.get(); }
  ~Notebook() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

Notebook& notebook() {
  static Notebook n;
  if (!n.folder.empty()) return n;
  std::string templ = (fs::temp_directory_path() / "qv-pdf-edit-bench-XXXXXX").string();
  n.folder = ::mkdtemp(templ.data());
  n.vault = n.folder / "vault";
  fs::create_directories(n.vault);
  auto opened = db::open_database(n.folder / "quorvane.db");
  if (!opened) std::abort();
  n.db = std::move(opened).value();
  exec(n.conn(), "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" +
                     n.vault.string() + "', 0, 0)");
  n.file = n.folder / "big.pdf";
  shell("/usr/bin/python3 " QV_SOURCE_DIR "/tests/fixtures/pdf/big_pdf.py '" + n.file.string() + "' 60 1 300");
  return n;
}

// A fresh page of the big file, with `strokes` strokes on its page 0.
std::string imported_page(Notebook& n, int strokes = 0) {
  auto bytes = commands::transfer::read_import_file(n.file.string(), pdf::kPdfImportLimit);
  if (!bytes) std::abort();
  auto checked = pdf::check_importable_pdf(std::move(bytes).value());
  if (!checked) std::abort();
  auto done = pdf::import_pdf_page(n.conn(), "w", std::nullopt, "big.pdf", *checked);
  if (!done) std::abort();
  const std::string layer = "layer-" + done->pageId;
  exec(n.conn(), "INSERT INTO ink_layers (id, page_id, pdf_page_index, revision, created_at, updated_at) VALUES ('" +
                     layer + "', '" + done->pageId + "', 0, 1, 0, 0)");
  if (strokes > 0)
    exec(n.conn(),
         "INSERT INTO ink_strokes (id, layer_id, tool, color, width, points, point_count, z_index, created_at) "
         "WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM n WHERE value < " +
             std::to_string(strokes) + ") SELECT '" + layer + "-' || value, '" + layer +
             "', 'pen', 0, 1.5, randomblob(2000), 100, value, value FROM n");
  return done->pageId;
}

std::string hash_of(Notebook& n, const std::string& page) {
  auto view = pdf::load_pdf_document(n.conn(), page);
  if (!view) std::abort();
  return view->documentHash;
}

void BM_MovePdfPage(benchmark::State& state) {
  Notebook& n = notebook();
  const std::string page = imported_page(n);
  std::string hash = hash_of(n, page);
  double growth = 0;
  for (auto _ : state) {
    growth = std::max(growth, peak_growth([&] {
      auto moved = pdf::move_pdf_page_body(n.conn(), page, 0, 299, hash);
      if (!moved) std::abort();
      hash = moved->documentHash;
    }));
  }
  state.counters["peak_rss_growth_mb"] = growth / 1048576;
}

void BM_DeletePdfPage(benchmark::State& state) {
  Notebook& n = notebook();
  const std::string page = imported_page(n);
  double growth = 0;
  for (auto _ : state) {
    growth = std::max(growth, peak_growth([&] {
      auto deleted = pdf::delete_pdf_page_body(n.conn(), page, 150);
      if (!deleted) std::abort();
      state.PauseTiming();
      if (!pdf::restore_pdf_page_body(n.conn(), deleted->entry)) std::abort();
      state.ResumeTiming();
    }));
  }
  state.counters["peak_rss_growth_mb"] = growth / 1048576;
}

void BM_InsertPdfPage(benchmark::State& state) {
  Notebook& n = notebook();
  const std::string page = imported_page(n);
  double growth = 0;
  for (auto _ : state) {
    growth = std::max(growth, peak_growth([&] {
      if (!pdf::insert_blank_pdf_page(n.conn(), page, 150, "grid")) std::abort();
    }));
  }
  state.counters["peak_rss_growth_mb"] = growth / 1048576;
}

void BM_QpdfCopyAndText(benchmark::State& state) {
  Notebook& n = notebook();
  const std::string in = "'" + n.file.string() + "'";
  const std::string out = "'" + (n.folder / "copy.pdf").string() + "'";
  for (auto _ : state) shell("qpdf " + in + " " + out + " && pdftotext " + in + " - >/dev/null");
}

void BM_QpdfCopy(benchmark::State& state) {
  Notebook& n = notebook();
  const std::string command = "qpdf '" + n.file.string() + "' '" + (n.folder / "copy.pdf").string() + "'";
  for (auto _ : state) shell(command);
}

// The undo writes no PDF: it points the page back and reinserts the rows.
// Argument 0 leaves the log's checkpoint to SQLite, inside the commit that
// crosses its threshold; 1 defers it as the program's database state does,
// and runs it after the timed body, as the idle worker would once the answer
// is sent (its time is the `checkpoint_after_ms` counter).
void BM_RestorePdfPage5000Strokes(benchmark::State& state) {
  Notebook& n = notebook();
  const std::string page = imported_page(n, 5000);
  db::DeferredCheckpoint later;
  if (state.range(0)) db::defer_checkpoints(n.conn(), &later);
  double after_ms = 0;
  auto checkpoint_if_due = [&] {
    if (!later.due.exchange(false)) return;
    const auto start = std::chrono::steady_clock::now();
    db::checkpoint_passive(n.conn());
    after_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    state.PauseTiming();
    auto deleted = pdf::delete_pdf_page_body(n.conn(), page, 0);
    if (!deleted) std::abort();
    checkpoint_if_due();
    state.ResumeTiming();
    if (!pdf::restore_pdf_page_body(n.conn(), deleted->entry)) std::abort();
    state.PauseTiming();
    checkpoint_if_due();
    state.ResumeTiming();
  }
  // Back to SQLite's own checkpoints for the benchmarks after this one.
  sqlite3_wal_autocheckpoint(n.conn(), db::kCheckpointDuePages);
  state.counters["checkpoint_after_ms"] = after_ms / double(state.iterations());
}

void BM_GetPdfDocument5000Strokes(benchmark::State& state) {
  Notebook& n = notebook();
  static const std::string page = imported_page(n, 5000);
  for (auto _ : state) benchmark::DoNotOptimize(pdf::load_pdf_document(n.conn(), page));
}

}  // namespace

BENCHMARK(BM_MovePdfPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DeletePdfPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_QpdfCopyAndText)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_InsertPdfPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_QpdfCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RestorePdfPage5000Strokes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_GetPdfDocument5000Strokes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
