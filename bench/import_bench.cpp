// A 100 MB page archive (5,000 blocks, 40 stored 2 MB pictures, two 10 MB
// recordings) imported with import_page_file's steps into a fresh vault each
// time (a workspace of its own, so every picture and recording is written),
// beside reading the same file and extracting every entry with libzip
// alone, that with the media hashed, and the whole baseline: extraction,
// hashing, writing and syncing each file into a fresh folder, and the bare
// inserts of the rows one import makes (read back from a first import) with
// one prepared statement per table in one transaction, in the same run.
// Counters: "locked", the share of the import's time under the database
// lock, and "peak_rss_mb", the process's peak resident size so far.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>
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

// A workspace whose vault is a new, empty folder: nothing the import
// stores is there yet.
std::string fresh_workspace(ImportFixture& f) {
  static int made = 0;
  const std::string id = "fresh" + std::to_string(++made);
  const fs::path vault = f.archive.parent_path() / id;
  fs::create_directories(vault);
  auto guard = db::lock_database(*f.page.database);
  qvbench::exec((*guard)->get(), "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('" + id +
                                     "', '" + id + "', '" + vault.string() + "', 0, 0)");
  return id;
}

void BM_ImportPageFile(benchmark::State& state) {
  auto& f = fixture();
  double locked = 0, total = 0, reading = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string workspace = fresh_workspace(f);
    state.ResumeTiming();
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
    auto result = tr::insert_imported_page(std::move(imported).value(), (*guard)->get(), workspace, std::nullopt);
    if (!result) state.SkipWithError(result.error().text.c_str());
    locked += std::chrono::duration<double>(Clock::now() - taken).count();
    total += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["locked"] = total > 0 ? locked / total : 0;
  state.counters["reading"] = total > 0 ? reading / total : 0;
  state.counters["archive_mb"] = static_cast<double>(fs::file_size(f.archive)) / 1e6;
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_ImportPageFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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

// Reads the archive, extracts every entry with libzip and hashes the media
// beside the reading of the next ones, as many at a time as the import
// does; `each` gets every entry.
template <class Each>
void extract_and_hash(const fs::path& archive, Each each) {
  auto bytes = tr::read_import_file(archive.string(), tr::kPageFileImportLimit);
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
    each(i, *entry);
  }
  for (auto& h : hashing) benchmark::DoNotOptimize(h.get());
  zip_discard(za);
}

void write_and_sync(const fs::path& file, std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
    std::abort();
  ::close(fd);
}

// The same extraction with the media step the import cannot skip: every
// entry outside the page's own JSON is hashed, as blobs are named by their
// digest, beside the reading of the next ones, as many at a time as the
// import does. The import's remaining steps (the rows in one transaction, the page
// file with its entries deflated, the search rows) come on top of this.
void BM_LibzipReadEveryEntryAndHashMedia(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    extract_and_hash(f.archive, [](zip_int64_t, const std::string& entry) { benchmark::DoNotOptimize(entry); });
  }
}
BENCHMARK(BM_LibzipReadEveryEntryAndHashMedia)->Unit(benchmark::kMillisecond);

// The rows one import makes, by table, as read back after a first import
// into a workspace of its own.
struct ImportRows {
  std::string workspace;
  fs::path vault;
  std::vector<std::pair<std::string, std::vector<db::SqlParams>>> tables;
};

db::SqlParam column_value(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return db::SqlParam(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT: return db::SqlParam(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
      return db::SqlParam(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
    case SQLITE_BLOB: {
      const void* data = sqlite3_column_blob(stmt, i);
      return db::SqlParam(db::SqlBlob{std::string(reinterpret_cast<const char*>(data),
                                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)))});
    }
    default: return db::SqlParam();
  }
}

// The first column of the first row, as text ("" for none).
std::string query_text(sqlite3* conn, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
      sqlite3_column_text(stmt, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  return out;
}

const ImportRows& import_rows() {
  static const ImportRows rows = [] {
    auto& f = fixture();
    ImportRows out;
    out.workspace = fresh_workspace(f);
    auto guard = db::lock_database(*f.page.database);
    sqlite3* conn = (*guard)->get();
    out.vault = fs::path(query_text(conn, "SELECT vault_path FROM workspaces WHERE id = '" + out.workspace + "'"));
    // Every table's last rowid before, and the rows past it after.
    std::vector<std::pair<std::string, std::int64_t>> before;
    sqlite3_stmt* names = nullptr;
    sqlite3_prepare_v2(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                             "AND sql NOT LIKE '%WITHOUT ROWID%'", -1, &names, nullptr);
    while (sqlite3_step(names) == SQLITE_ROW) {
      const std::string table = reinterpret_cast<const char*>(sqlite3_column_text(names, 0));
      before.emplace_back(table, std::stoll("0" + query_text(conn, "SELECT IFNULL(MAX(rowid), 0) FROM " + table)));
    }
    sqlite3_finalize(names);
    const std::string path = f.archive.string();
    const std::string name = tr::path_display_name(path);
    auto bytes = tr::read_import_file(path, tr::import_size_limit(name));
    auto imported = tr::import_file_as_page(name, std::move(bytes).value(), f.archive.parent_path());
    if (!imported || !tr::insert_imported_page(std::move(imported).value(), conn, out.workspace, std::nullopt)) std::abort();
    for (const auto& [table, last] : before) {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(conn, ("SELECT * FROM " + table + " WHERE rowid > " + std::to_string(last)).c_str(), -1,
                         &stmt, nullptr);
      std::vector<db::SqlParams> found;
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        db::SqlParams row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) row.push_back(column_value(stmt, i));
        found.push_back(std::move(row));
      }
      sqlite3_finalize(stmt);
      if (!found.empty()) out.tables.emplace_back(table, std::move(found));
    }
    return out;
  }();
  return rows;
}

void BM_FreshImportBaseline(benchmark::State& state) {
  auto& f = fixture();
  const ImportRows& rows = import_rows();
  int round = 0;
  double extracting = 0, inserting = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = f.archive.parent_path() / ("baseline" + std::to_string(++round));
    fs::create_directories(folder / "files");
    auto opened = db::open_database(folder / "quorvane.db");
    if (!opened) std::abort();
    sqlite3* conn = opened->connection.get();
    qvbench::exec(conn, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('" +
                            rows.workspace + "', '" + rows.workspace + "', '" + rows.vault.string() + "', 0, 0)");
    state.ResumeTiming();
    auto start = Clock::now();
    extract_and_hash(f.archive, [&folder](zip_int64_t i, const std::string& entry) {
      write_and_sync(folder / "files" / std::to_string(i), entry);
    });
    auto extracted = Clock::now();
    extracting += std::chrono::duration<double, std::milli>(extracted - start).count();
    qvbench::exec(conn, "BEGIN");
    for (const auto& [table, table_rows] : rows.tables) {
      std::string sql = "INSERT INTO " + table + " VALUES (?";
      for (std::size_t i = 1; i < table_rows.front().size(); ++i) sql += ", ?";
      auto stmt = db::prepare(conn, sql + ")");
      if (!stmt) std::abort();
      for (const db::SqlParams& row : table_rows)
        if (!db::db_execute(*stmt, db::ParamList{row})) std::abort();
    }
    qvbench::exec(conn, "COMMIT");
    inserting += std::chrono::duration<double, std::milli>(Clock::now() - extracted).count();
    state.PauseTiming();
    opened->connection.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
    state.ResumeTiming();
  }
  std::size_t row_count = 0;
  for (const auto& [table, table_rows] : rows.tables) row_count += table_rows.size();
  state.counters["rows"] = static_cast<double>(row_count);
  state.counters["extract_hash_write_ms"] = extracting / static_cast<double>(state.iterations());
  state.counters["insert_ms"] = inserting / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FreshImportBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
