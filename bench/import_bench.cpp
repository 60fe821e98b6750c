// A 100 MB page archive (5,000 blocks, 40 stored 2 MB pictures, two 10 MB
// recordings) imported with import_page_file's steps, beside reading the
// same file and extracting every entry with libzip alone, and that with the
// media hashed, in the same run.
// Counters: "locked", the share of the import's time under the database
// lock, and "peak_rss_mb", the process's peak resident size so far.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zip.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <future>
#include <memory>

#include "commands/audio/recording.h"
#include "commands/transfer/archive.h"
#include "commands/transfer/import_file.h"
#include "commands/transfer/import_page.h"
#include "commands/transfer/insert_page.h"
#include "core/allocator.h"
#include "core/sha256.h"
#include "export_page_fixture.h"

namespace {

namespace tr = quorvane_lib::commands::transfer;
namespace db = quorvane_lib::db;
using Clock = std::chrono::steady_clock;

// The allocator as the program sets it at start.
const bool allocator_tuned = (quorvane_lib::tune_allocator(), true);
namespace fs = std::filesystem;

struct ImportFixture {
  qvbench::ExportPage page;
  fs::path archive;
  // Pages, pictures and the archive weigh hundreds of MB: gone at exit.
  ~ImportFixture() {
    std::error_code ec;
    if (!archive.empty()) fs::remove_all(archive.parent_path(), ec);
  }
};

// The export fixture's pictures made real PNGs by their signature, two
// recordings added, and the page exported once as an archive on disk.
ImportFixture& fixture() {
  static ImportFixture f = [] {
    ImportFixture out;
    out.page = qvbench::make_export_page(40, 2 * 1024 * 1024, 0, 4958);
    // The signature covers the fixture's distinguishing first byte: the
    // next one takes it, or the archive would carry one picture 40 times.
    for (std::size_t i = 0; i < out.page.files.size(); ++i) {
      std::fstream png(out.page.files[i], std::ios::in | std::ios::out | std::ios::binary);
      png.write("\x89PNG\r\n\x1a\n", 8);
      png.put(static_cast<char>(i));
    }
    auto guard = db::lock_database(*out.page.database);
    sqlite3* conn = (*guard)->get();
    for (int i = 0; i < 2; ++i) {
      std::string samples(10 * 1000 * 1000, '\0');
      samples[0] = static_cast<char>(i + 1);
      auto recording = quorvane_lib::commands::audio::prepare_recording_samples(samples);
      std::string name = "blobs/" + recording->sha256 + ".wav";
      std::ofstream(out.page.vault / name, std::ios::binary) << quorvane_lib::commands::audio::encode_recording_wav(samples);
      qvbench::exec(conn, "INSERT INTO blocks (id, page_id, block_type, content, attributes, sort_order, created_at, "
                          "updated_at) VALUES ('r" + std::to_string(i) + "', 'p', 'audio', '', '{\"url\":\"" + name +
                              "\"}', " + std::to_string(10000 + i) + ", 0, 0)");
    }
    auto gathered = tr::gather_page_archive_export(conn, "p");
    auto built = tr::build_page_archive(std::move(gathered).value());
    if (!built) std::abort();
    out.archive = out.page.vault.parent_path() / "bench.quorvane";
    std::ofstream(out.archive, std::ios::binary) << built->bytes;
    return out;
  }();
  return f;
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ImportPageFile(benchmark::State& state) {
  auto& f = fixture();
  double locked = 0, total = 0, reading = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    const std::string path = f.archive.string();
    const std::string name = tr::path_display_name(path);
    auto bytes = tr::read_import_file(path, tr::import_size_limit(name));
    reading += std::chrono::duration<double>(Clock::now() - start).count();
    auto imported = tr::import_file_as_page(name, std::move(bytes).value(), f.archive.parent_path());
    if (!imported) {
      state.SkipWithError(imported.error().text.c_str());
      break;
    }
    auto taken = Clock::now();
    auto guard = db::lock_database(*f.page.database);
    auto result = tr::insert_imported_page(std::move(imported).value(), (*guard)->get(), "w", std::nullopt);
    if (!result) state.SkipWithError(result.error().text.c_str());
    locked += std::chrono::duration<double>(Clock::now() - taken).count();
    total += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["locked"] = total > 0 ? locked / total : 0;
  state.counters["reading"] = total > 0 ? reading / total : 0;
  state.counters["archive_mb"] = static_cast<double>(fs::file_size(f.archive)) / 1e6;
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_ImportPageFile)->Unit(benchmark::kMillisecond);

void BM_LibzipReadEveryEntry(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto bytes = tr::read_import_file(f.archive.string(), tr::kPageFileImportLimit);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &error);
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
    for (zip_int64_t i = 0, n = zip_get_num_entries(za, 0); i < n; ++i) {
      zip_stat_t st;
      zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
      std::string entry(st.size, '\0');
      zip_file_t* file = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
      zip_fread(file, entry.data(), entry.size());
      zip_fclose(file);
      benchmark::DoNotOptimize(entry);
    }
    zip_discard(za);
  }
}
BENCHMARK(BM_LibzipReadEveryEntry)->Unit(benchmark::kMillisecond);

// The same extraction with the media step the import cannot skip: every
// entry outside the page's own JSON is hashed, as blobs are named by their
// digest, beside the reading of the next ones, as many at a time as the
// import does. The import's remaining steps (the rows in one transaction, the page
// file with its entries deflated, the search rows) come on top of this.
void BM_LibzipReadEveryEntryAndHashMedia(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto bytes = tr::read_import_file(f.archive.string(), tr::kPageFileImportLimit);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &error);
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
    std::deque<std::future<std::string>> hashing;
    for (zip_int64_t i = 0, n = zip_get_num_entries(za, 0); i < n; ++i) {
      zip_stat_t st;
      zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
      auto entry = std::make_shared<std::string>(st.size, '\0');
      zip_file_t* file = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
      zip_fread(file, entry->data(), entry->size());
      zip_fclose(file);
      if (std::string_view(st.name).starts_with("media/")) {
        if (hashing.size() >= tr::import_hashes_at_once()) {
          benchmark::DoNotOptimize(hashing.front().get());
          hashing.pop_front();
        }
        hashing.push_back(std::async(std::launch::async, [entry] { return quorvane_lib::sha256_hex(*entry); }));
      }
      benchmark::DoNotOptimize(entry);
    }
    for (auto& h : hashing) benchmark::DoNotOptimize(h.get());
    zip_discard(za);
  }
}
BENCHMARK(BM_LibzipReadEveryEntryAndHashMedia)->Unit(benchmark::kMillisecond);

}  // namespace
