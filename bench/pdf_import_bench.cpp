// Figures of PDF pages: the import of a 20 MB and a 200 MB PDF by path and
// as a raw body (time and peak RSS growth over the file's size) against
// sha256sum + qpdf --show-npages + pdftotext of the same file; the document
// record of the 200 MB file (it holds the database lock) against
// qpdf --show-npages; an annotation create that coalesces into the newest
// version, on a page with 5,000 strokes and on one with none; and the forced
// snapshot of the 5,000-stroke page.
//
// Needs /usr/bin/python3, qpdf and poppler-utils on PATH.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "commands/pdf/document_view.h"
#include "commands/pdf/import.h"
#include "commands/pdf_history/annotations.h"
#include "commands/pdf_history/versions.h"
#include "commands/image/blob.h"
#include "commands/transfer/import_file.h"
#include "core/buffer.h"
#include "core/sha256.h"
#include "pdf/document.h"
#include "db/open.h"
#include "db/statement.h"
#include "pdf_bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;
namespace pdf = commands::pdf;
namespace history = commands::pdf_history;

using pdf_bench::exec;
using pdf_bench::peak_growth;
using pdf_bench::shell;

struct Notebook {
  fs::path folder;
  fs::path vault;
  db::OpenedDatabase db;
  std::map<int, fs::path> pdfs;  // by size in MB
  sqlite3* conn() { return db.connection.get(); }
};

// The generated files weigh about half a gigabyte: gone at exit.
struct RemovedAtExit {
  fs::path folder;
  ~RemovedAtExit() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

Notebook& notebook() {
  static Notebook n = [] {
    Notebook made;
    std::string templ = (fs::temp_directory_path() / "qv-pdf-bench-XXXXXX").string();
    made.folder = ::mkdtemp(templ.data());
    made.vault = made.folder / "vault";
    fs::create_directories(made.vault);
    auto opened = db::open_database(made.folder / "quorvane.db");
    if (!opened) std::abort();
    made.db = std::move(opened).value();
    exec(made.conn(), "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" +
                          made.vault.string() + "', 0, 0)");
    for (int mb : {1, 20, 200}) {
      fs::path file = made.folder / ("big" + std::to_string(mb) + ".pdf");
      shell("/usr/bin/python3 " QV_SOURCE_DIR "/tests/fixtures/pdf/big_pdf.py '" + file.string() + "' " +
            std::to_string(mb));
      made.pdfs[mb] = file;
    }
    return made;
  }();
  static RemovedAtExit cleanup{n.folder};
  return n;
}

std::string read_whole(const fs::path& path) {
  auto bytes = commands::transfer::read_import_file(path.string(), pdf::kPdfImportLimit);
  if (!bytes) std::abort();
  return std::move(bytes).value();
}

// What both import commands run once the bytes are in memory: the check,
// then the store under the lock.
commands::pdf::PdfImportResult import_bytes(Notebook& n, std::string bytes, const std::string& name,
                                            std::string* hash = nullptr) {
  auto checked = pdf::check_importable_pdf(std::move(bytes));
  if (!checked) std::abort();
  auto done = pdf::import_pdf_page(n.conn(), "w", std::nullopt, name, *checked);
  if (!done) std::abort();
  if (hash) *hash = checked->content_hash;
  return *done;
}

// The stored copy goes before each run, so every run is a first import
// (written, synced and renamed).
void forget_blobs(Notebook& n) { fs::remove_all(n.vault / "blobs"); }

void BM_ImportPdf(benchmark::State& state) {
  Notebook& n = notebook();
  const fs::path& file = n.pdfs.at(static_cast<int>(state.range(0)));
  const double size = double(fs::file_size(file));
  double growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    forget_blobs(n);
    state.ResumeTiming();
    growth = std::max(growth, peak_growth([&] { import_bytes(n, read_whole(file), file.filename().string()); }));
  }
  state.counters["rss_growth_x_file"] = growth / size;
}

void BM_ImportPdfBytes(benchmark::State& state) {
  Notebook& n = notebook();
  const fs::path& file = n.pdfs.at(static_cast<int>(state.range(0)));
  const std::string body = read_whole(file);  // the request body the shell holds
  double growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    forget_blobs(n);
    state.ResumeTiming();
    // import_pdf_bytes copies the body once.
    growth = std::max(growth, peak_growth([&] { import_bytes(n, large_copy(body), "dropped.pdf"); }));
  }
  state.counters["rss_growth_x_file"] = growth / double(body.size());
}

// sha256sum + qpdf --show-npages + pdftotext: the same reading, hashing,
// parsing and text work done by the standard tools.
void BM_ToolsBaseline(benchmark::State& state) {
  Notebook& n = notebook();
  const std::string file = "'" + n.pdfs.at(static_cast<int>(state.range(0))).string() + "'";
  const std::string command =
      "sha256sum " + file + " >/dev/null && qpdf --show-npages " + file + " >/dev/null && pdftotext " + file + " - >/dev/null";
  for (auto _ : state) shell(command);
}

// The steps of an import one by one, to tell where its time goes.
void BM_StepRead(benchmark::State& state) {
  const fs::path& file = notebook().pdfs.at(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(read_whole(file));
}

void BM_StepHash(benchmark::State& state) {
  const std::string bytes = read_whole(notebook().pdfs.at(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(sha256_hex(bytes));
}

void BM_StepParse(benchmark::State& state) {
  auto bytes = std::make_shared<std::string>(read_whole(notebook().pdfs.at(static_cast<int>(state.range(0)))));
  for (auto _ : state) benchmark::DoNotOptimize(::quorvane_lib::pdf::open_pdf_bytes(bytes));
}

void BM_StepText(benchmark::State& state) {
  const std::string bytes = read_whole(notebook().pdfs.at(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(pdf::extract_pdf_text(bytes));
}

void BM_StepStore(benchmark::State& state) {
  Notebook& n = notebook();
  const std::string bytes = read_whole(n.pdfs.at(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    forget_blobs(n);
    state.ResumeTiming();
    if (!commands::image::write_blob_file(n.vault, bytes, "step", "pdf")) std::abort();
  }
}

std::string imported_page(Notebook& n, int mb) {
  static std::map<int, std::string> pages;
  if (auto it = pages.find(mb); it != pages.end()) return it->second;
  return pages[mb] = import_bytes(n, read_whole(n.pdfs.at(mb)), "record.pdf").pageId;
}

void BM_GetPdfDocument(benchmark::State& state) {
  Notebook& n = notebook();
  const std::string page = imported_page(n, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto view = pdf::load_pdf_document(n.conn(), page);
    if (!view) state.SkipWithError(view.error().message().c_str());
    benchmark::DoNotOptimize(view);
  }
}

void BM_QpdfShowNpages(benchmark::State& state) {
  Notebook& n = notebook();
  const std::string command = "qpdf --show-npages '" + n.pdfs.at(static_cast<int>(state.range(0))).string() + "' >/dev/null";
  for (auto _ : state) shell(command);
}

// A one-page PDF page whose document page 0 carries `strokes` strokes of 100
// points each.
struct AnnotatedPage {
  std::string page_id, asset_id, hash;
};

AnnotatedPage annotated_page(Notebook& n, int strokes) {
  static std::map<int, AnnotatedPage> made;
  if (auto it = made.find(strokes); it != made.end()) return it->second;
  std::string hash;
  const auto done = import_bytes(n, read_whole(n.pdfs.at(1)), "strokes.pdf", &hash);
  const std::string layer = "layer-" + done.pageId;
  exec(n.conn(), "INSERT INTO ink_layers (id, page_id, pdf_page_index, revision, created_at, updated_at) VALUES ('" +
                     layer + "', '" + done.pageId + "', 0, 1, 0, 0)");
  if (strokes > 0)
    exec(n.conn(),
       "INSERT INTO ink_strokes (id, layer_id, tool, color, width, points, point_count, z_index, created_at) "
       "WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM n WHERE value < " +
           std::to_string(strokes) + ") "
       "SELECT '" + layer + "-' || value, '" + layer + "', 'pen', 0, 1.5, randomblob(2000), 100, value, value "
       "FROM n");
  return made[strokes] = AnnotatedPage{done.pageId, done.assetId, hash};
}

history::NewPdfAnnotation note_on(const AnnotatedPage& page) {
  history::NewPdfAnnotation note;
  note.pageId = page.page_id;
  note.assetId = page.asset_id;
  note.expectedHash = page.hash;
  note.annotationType = "highlight";
  note.rectWidth = 30;
  note.rectHeight = 10;
  return note;
}

void BM_CoalescedAnnotationCreate(benchmark::State& state) {
  Notebook& n = notebook();
  const AnnotatedPage page = annotated_page(n, static_cast<int>(state.range(0)));
  const history::NewPdfAnnotation note = note_on(page);
  // The first change records the version that the timed ones coalesce into.
  if (!history::create_pdf_annotation_body(n.conn(), note)) std::abort();
  for (auto _ : state) {
    auto made = history::create_pdf_annotation_body(n.conn(), note);
    if (!made) state.SkipWithError(made.error().message().c_str());
  }
}

void BM_ForcedSnapshot(benchmark::State& state) {
  Notebook& n = notebook();
  const AnnotatedPage page = annotated_page(n, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    exec(n.conn(), "BEGIN");
    auto saved = history::save_pdf_version(n.conn(), page.page_id, true);
    exec(n.conn(), "ROLLBACK");
    if (!saved) state.SkipWithError(saved.error().message().c_str());
  }
}

}  // namespace

BENCHMARK(BM_ImportPdf)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ImportPdfBytes)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ToolsBaseline)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StepRead)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StepHash)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StepParse)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StepText)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StepStore)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_GetPdfDocument)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_QpdfShowNpages)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CoalescedAnnotationCreate)->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ForcedSnapshot)->Arg(0)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
