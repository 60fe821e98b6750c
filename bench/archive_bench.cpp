// A page with 100 pictures of 2 MB and 10 SVG pictures exported as a page
// archive, beside the same archive built directly with libzip from the same
// files in the same run. The share of the time spent under the database
// lock is reported as the counter "locked".
#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "commands/transfer/archive.h"
#include "export_page_fixture.h"
#include "vault/page_io.h"

namespace {

namespace tr = quorvane_lib::commands::transfer;
namespace db = quorvane_lib::db;
using Clock = std::chrono::steady_clock;

qvbench::ExportPage& page() {
  static qvbench::ExportPage p = qvbench::make_export_page(100, 2 * 1024 * 1024, 10, 200);
  return p;
}

void BM_RenderPageArchive(benchmark::State& state) {
  auto& p = page();
  double locked = 0, total = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto gathered = [&] {
      auto guard = db::lock_database(*p.database);
      return tr::gather_page_archive_export((*guard)->get(), "p");
    }();
    auto released = Clock::now();
    auto built = tr::build_page_archive(std::move(gathered).value());
    if (!built) state.SkipWithError("archive failed");
    benchmark::DoNotOptimize(built);
    locked += std::chrono::duration<double>(released - start).count();
    total += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["locked"] = locked / total;
}
BENCHMARK(BM_RenderPageArchive)->Unit(benchmark::kMillisecond);

// The page file (made once) and the same files appended by libzip alone.
void BM_LibzipSameFiles(benchmark::State& state) {
  auto& p = page();
  std::string page_file = [&] {
    auto guard = db::lock_database(*p.database);
    return *quorvane_lib::vault::encode_page_file((*guard)->get(), "p");
  }();
  for (auto _ : state) {
    zip_error_t error;
    zip_error_init(&error);
    void* copy = std::malloc(page_file.size());
    std::memcpy(copy, page_file.data(), page_file.size());
    zip_source_t* target = zip_source_buffer_create(copy, page_file.size(), 1, &error);
    zip_t* za = zip_open_from_source(target, 0, &error);
    zip_source_keep(target);
    for (const auto& file : p.files) {
      std::string name = "media/" + file.lexically_relative(p.vault).string();
      zip_int64_t i = zip_file_add(za, name.c_str(), zip_source_file(za, file.c_str(), 0, -1), ZIP_FL_ENC_UTF_8);
      zip_set_file_compression(za, i, name.ends_with(".svg") ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
      zip_file_set_dostime(za, i, 0, 0x0021, 0);
    }
    zip_close(za);
    zip_stat_t st;
    zip_stat_init(&st);
    zip_source_stat(target, &st);
    std::string bytes(st.size, '\0');
    zip_source_open(target);
    zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_LibzipSameFiles)->Unit(benchmark::kMillisecond);

}  // namespace
