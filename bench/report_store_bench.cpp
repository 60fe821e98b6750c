// The report store against the floor it cannot beat, in the same run:
// store_report_envelope of an event with 40 breadcrumbs (serialising, the
// .tmp write, the rename, pruning a full folder of 100) against writing and
// renaming the same bytes and removing one older file.
// Also: what a duplicate warning writes (nothing), and how much a bug report
// with a 700,000-byte screenshot adds to the peak of allocated memory.
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <new>
#include <string>

#include "commands/diagnostics/frontend_reports.h"
#include "reports/breadcrumbs.h"
#include "reports/client/client.h"
#include "reports/consent.h"
#include "reports/event_filter.h"
#include "reports/report_warning.h"
#include "reports/store/store.h"

namespace fs = std::filesystem;
using namespace quorvane_lib;
using namespace quorvane_lib::reports;

// --- allocation accounting: live bytes and their peak -----------------------

namespace {
// Bytes now held through operator new, counted by the usable size of each block rather than the
// size asked for, so that adding and subtracting use the same figure. Memory taken by direct
// malloc calls is not counted.
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void note_allocation(void* p) {
  if (p == nullptr) return;
  long long now = g_live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                  static_cast<long long>(malloc_usable_size(p));
  long long peak = g_peak.load();
  // A failed exchange reloads `peak`, so the loop ends once this thread has stored its value or
  // another has stored one at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

// Replaces the allocator for the whole program; the standard array forms forward here too. A
// request for 0 bytes becomes 1, since new must not return null.
void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  note_allocation(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // The size must be read before the block is freed.
  g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

fs::path make_folder(const char* name) {
  // mkdtemp overwrites the X characters in place, so it needs a writable buffer.
  std::string templ = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  return ::mkdtemp(templ.data());
}

// Makes the store the transport of the client bound for the whole process and gives consent, so
// that reports reach `folder`. Callers undo the binding with `bind_client(nullptr)` before they
// remove the folder.
std::shared_ptr<store::ReportStore> bind_store(const fs::path& folder) {
  auto reports = std::make_shared<store::ReportStore>(folder);
  client::ClientOptions options;
  options.dsn = *client::parse_dsn("https://0123456789abcdef0123456789abcdef@reports.example/1");
  options.release = "quorvane@0.2.0-preview.29";
  options.environment = "preview";
  options.before_send = &filter_report_event;
  options.transport = reports;
  client::bind_client(std::make_shared<client::Client>(std::move(options)));
  set_report_consent(true);
  return reports;
}

// A fixed event, so the store and its floor handle equal content: 14 "ipc" crumbs (every third,
// from 0 to 39) and 26 clicks, one millisecond apart.
client::Envelope forty_crumb_event() {
  std::vector<Crumb> crumbs;
  for (int i = 0; i < 40; ++i) {
    Crumb c;
    c.timestamp = 1777622709042.0 + i;
    c.category = i % 3 == 0 ? "ipc" : "ui.click";
    c.message = i % 3 == 0 ? "list_pages" : "button \"Save\" in the page toolbar";
    c.level = "info";
    c.data["duration_ms"] = json::Value::from_uint(12 + i);
    crumbs.push_back(std::move(c));
  }
  // Used just to make a new event; it is not bound and sends nothing.
  client::Client reporting(client::ClientOptions{});
  client::Event event = reporting.new_event();
  event.message = "cannot save page 12 of 30: database is locked";
  event.logger = "frontend";
  event.fingerprint = std::vector<std::string>{"warning", "frontend", "cannot save page # of #: database is locked"};
  event.tags = {{"kind", "warning"}, {"layer", "frontend"}};
  event.breadcrumbs.values = to_report_breadcrumbs(crumbs, 40);
  client::Envelope envelope;
  // Must come before the next line, which moves the event away.
  envelope.event_id = client::hyphenated_id(event.event_id);
  envelope.event = std::move(event);
  return envelope;
}

void BM_store_report_envelope(benchmark::State& state) {
  fs::path folder = make_folder("qv-store-bench");
  store::ReportStore reports(folder);
  client::Envelope envelope = forty_crumb_event();
  for (auto _ : state) benchmark::DoNotOptimize(store::store_report_envelope(reports, envelope));
  // Serialises once more after the loop, so the size is reported without being timed.
  state.counters["bytes"] = static_cast<double>(store::envelope_file_content(envelope)->size());
  fs::remove_all(folder);
}
BENCHMARK(BM_store_report_envelope);

void BM_write_and_rename_same_bytes(benchmark::State& state) {
  fs::path folder = make_folder("qv-store-floor");
  // Serialised before the loop, so the timed part is file work alone.
  const std::string bytes = *store::envelope_file_content(forty_crumb_event());
  std::deque<std::string> kept;
  long n = 0;
  for (auto _ : state) {
    char name[48];
    // A padded counter gives each file its own name: 16 digits and the 11 characters after them
    // make 27, well within the 48.
    std::snprintf(name, sizeof name, "%016ld-x.envelope", n++);
    std::string path = (folder / name).string();
    std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, so the rename publishes a whole file.
    std::fclose(f);
    ::rename(temporary.c_str(), path.c_str());
    // Newest at the back, so the front is the oldest; the path is moved only after its last use.
    kept.push_back(std::move(path));
    if (kept.size() > store::kKeptEnvelopes) {  // the folder stays at 100, as the store's does
      ::unlink(kept.front().c_str());
      kept.pop_front();
    }
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_write_and_rename_same_bytes);

void BM_duplicate_warning(benchmark::State& state) {
  fs::path folder = make_folder("qv-store-dup");
  auto reports = bind_store(folder);
  // The first report is made before counting and timing, so the loop below sees repeats alone.
  report_warning("backend", LogLevel::Warn, "cannot persist the task catalog: database is locked");
  auto before = store::list_stored_envelopes(folder).size();
  for (auto _ : state) report_warning("backend", LogLevel::Warn, "cannot persist the task catalog: database is locked");
  state.counters["files_written"] = static_cast<double>(store::list_stored_envelopes(folder).size() - before);
  client::bind_client(nullptr);
  fs::remove_all(folder);
}
BENCHMARK(BM_duplicate_warning);

// Measures the highest rise of live bytes during one submission and keeps the worst of the 20. The
// counters cover the whole process, so allocations by other threads in that span are included.
void BM_bug_report_peak_memory(benchmark::State& state) {
  fs::path folder = make_folder("qv-store-bug");
  auto reports = bind_store(folder);
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    commands::diagnostics::BugReport report;
    report.description = "the export stopped at page 3";
    report.logs = std::string(20000, 'l');
    report.screenshot = std::string(commands::diagnostics::kBugScreenshotBytes, 'A');
    // Read once the report is built, so its own strings belong to the base and just what the
    // submission adds is counted.
    long long base = g_live.load();
    // Without this reset, a higher peak from setup or an earlier round would hide this one's.
    g_peak.store(base);
    state.ResumeTiming();
    auto reference = commands::diagnostics::submit_bug_report(std::move(report));
    benchmark::DoNotOptimize(reference);
    state.PauseTiming();
    // Taken before the cleanup, whose allocations should not count.
    worst = std::max(worst, static_cast<double>(g_peak.load() - base));
    fs::remove_all(folder);
    state.ResumeTiming();
  }
  state.counters["peak_added_bytes"] = worst;
  // A rise of 1,400,000 bytes for a 700,000-byte screenshot reads as 2.
  state.counters["peak_added_x_screenshot"] = worst / commands::diagnostics::kBugScreenshotBytes;
  client::bind_client(nullptr);
  fs::remove_all(folder);
}
BENCHMARK(BM_bug_report_peak_memory)->Iterations(20);

}  // namespace
namespace {
// The usual case online: the uploader empties the folder.
void BM_store_report_envelope_drained_folder(benchmark::State& state) {
  fs::path folder = make_folder("qv-store-drained");
  store::ReportStore reports(folder);
  client::Envelope envelope = forty_crumb_event();
  long n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::store_report_envelope(reports, envelope));
    // Emptied untimed after every fifth store, so the folder stays far below the 100 at which
    // pruning starts.
    if (++n % 5 == 0) {
      state.PauseTiming();
      for (auto& p : store::list_stored_envelopes(folder)) fs::remove(p);
      state.ResumeTiming();
    }
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_store_report_envelope_drained_folder);
}
