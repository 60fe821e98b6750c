// Inline reduction and Markdown parsing: text built to defeat the closer
// searches against ordinary prose of the same size.
#include <benchmark/benchmark.h>

#include "vault/inline.h"
#include "vault/markdown_parser.h"

namespace qv = quorvane_lib::vault;

namespace {

constexpr std::size_t size = 1 << 20;

std::string repeat(std::string_view unit) {
  std::string s;
  while (s.size() < size) s += unit;
  s.resize(size);
  return s;
}

std::string prose() {
  return repeat("Cells are the *basic* unit of life; see [[Biology]] and [the notes](notes.md) for `details`. ");
}

const std::string inputs[] = {prose(), repeat("["), repeat("*a"), repeat("[]("), repeat("_x "), repeat("`` `"),
                              repeat("<a "), repeat("![x](")};

void BM_RichTextToPlain(benchmark::State& state) {
  const std::string& text = inputs[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(qv::rich_text_to_plain(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RichTextToPlain)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

std::string lines(std::string_view line) {
  std::string s;
  while (s.size() < size) {
    s += line;
    s += '\n';
  }
  return s;
}

// Prose is paragraphs between blank lines; the others aim at the parser's
// longest searches: link lines, an unclosed summary, an unclosed fence,
// one long quote and details tags.
const std::string documents[] = {
    lines("Cells are the basic unit of life; this line is ordinary prose of a paragraph.\n"),
    lines("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["),
    "<details>\n<summary>" + lines("never closed summary line"), "```\n" + lines("code that never closes"),
    lines("> [!NOTE] a quote line"), lines("![x](<a b c d e f g h i j k l m n o p q r s t u v w x y z\n"),
    lines("<details><summary>s</summary>\n")};

void BM_ParsePageMarkdown(benchmark::State& state) {
  const std::string& text = documents[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(qv::parse_page_markdown("p", text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePageMarkdown)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
