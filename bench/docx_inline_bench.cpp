// The Word writer's inline reader on 1 MB of unmatched delimiters beside
// 1 MB of plain text, in the same run: the closer lookups keep the first
// within a small factor of the second.
#include <benchmark/benchmark.h>

#include <string>

#include "export/docx/inline.h"

namespace {

namespace docx = quorvane_lib::export_::docx;

constexpr std::size_t kSize = 1 << 20;

std::string filled(std::string_view unit) {
  std::string text;
  text.reserve(kSize + unit.size());
  while (text.size() < kSize) text += unit;
  return text;
}

void read(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(docx::docx_inline_runs(text, {}));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_PlainText(benchmark::State& state) {
  static const std::string text = filled("the quick brown fox jumps over the lazy dog ");
  read(state, text);
}

void BM_UnmatchedDelimiters(benchmark::State& state) {
  // Every opener kind with no closer: emphasis, strike, links, tags, code.
  static const std::string text = filled("* _ ~~ [ ![ < <u> <span style='color:red'> `` [a]( ");
  read(state, text);
}

void BM_UnmatchedRuns(benchmark::State& state) {
  static const std::string text = filled("*");
  read(state, text);
}

BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnmatchedDelimiters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnmatchedRuns)->Unit(benchmark::kMillisecond);

}  // namespace
