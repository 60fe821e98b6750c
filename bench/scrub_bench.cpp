// scrub_home_paths on 50,000 and 500,000 characters: each kind of text must
// take about ten times as long at ten times the size.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <string>

#include "reports/scrub.h"

using namespace quorvane_lib::reports;

namespace {

std::string repeated(const std::string& unit, std::size_t chars) {
  std::string out;
  while (out.size() < chars) out += unit;
  out.resize(chars);
  return out;
}

// Ordinary log text: sentences, a path, a quoted title, an address.
const std::string kOrdinary =
    "saved page \"Cours de chimie\" to /home/ann/Notes/chimie.pdf, then synced https://example.com/a ok; ";
// Openers whose closer never comes.
const std::string kUnpaired = "“a «b \"c ";
// What the word pass leaves of the user: addresses, names with blanks, the
// login name in a path that is no word of its own.
const std::string kTraces = "mail ann.b@example.com about (/media/ann/x) file:///srv/a b.md ~/notes de cours.md ";
// Nothing but path words.
const std::string kPaths = "/a/b.txt C:\\x\\y.md ~/z.gz ";

void run(benchmark::State& state, const std::string& unit) {
  ::setenv("HOME", "/home/ann", 1);
  ::setenv("USER", "ann", 1);
  std::string text = repeated(unit, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(scrub_home_paths(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_scrub_ordinary(benchmark::State& state) { run(state, kOrdinary); }
void BM_scrub_unpaired_quotes(benchmark::State& state) { run(state, kUnpaired); }
void BM_scrub_dense_paths(benchmark::State& state) { run(state, kPaths); }
void BM_scrub_private_traces(benchmark::State& state) { run(state, kTraces); }
void BM_scrub_one_long_word(benchmark::State& state) { run(state, "/x/y\\z\"q"); }

BENCHMARK(BM_scrub_ordinary)->Arg(50000)->Arg(500000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_scrub_unpaired_quotes)->Arg(50000)->Arg(500000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_scrub_dense_paths)->Arg(50000)->Arg(500000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_scrub_private_traces)->Arg(50000)->Arg(500000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_scrub_one_long_word)->Arg(50000)->Arg(500000)->Unit(benchmark::kMicrosecond);

}  // namespace
