// Markdown reading at 100 MB: prose paragraphs and a list nested 10,000
// levels deep, each read by parse_page_markdown and, in the same run, by the
// cmark-gfm program on the same file (its HTML thrown away). The reading
// benchmark of each input reports its time over the program's as `x_cmark`.
//
// Then notes as other programs write them, read as the Markdown import reads
// them (parse_page_file): reference links with their definitions at the end
// and indented code, against the same notes with inline links and fenced
// code, imported in turns; the fastest import of the first over the fastest
// of the second is `x_inline`.
//
// Last, notes with code inside list items and quotes, a comment line before
// their link definitions and bare addresses at line ends, against the same
// text without these (code at the top level, no comment, soft line ends),
// imported in turns three times: the median import of the first over the
// median of the second is `x_plain`; each form's spread is its slowest run
// less its fastest, over its median.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vault/markdown_parser.h"
#include "vault/trailer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace qv = quorvane_lib::vault;

constexpr std::size_t kSize = 100u << 20;

// Paragraphs of one line of ordinary prose between blank lines: the most
// blocks per megabyte that prose gives.
std::string prose() {
  const std::string paragraph = "Cells are the basic unit of life; this line is ordinary prose of a paragraph.\n\n";
  std::string s;
  s.reserve(kSize + paragraph.size());
  while (s.size() < kSize) s += paragraph;
  return s;
}

// Level k starts at column 2k, which is where the item above it has its
// text: every line is one level deeper.
std::string nested() {
  std::string s;
  s.reserve(kSize + (1u << 20));
  for (int k = 0; k < 10000; ++k) {
    s.append(2 * static_cast<std::size_t>(k), ' ');
    s += "- item " + std::to_string(k) + "\n";
  }
  return s;
}

struct Input {
  std::string text;
  fs::path file;
};

Input make(const char* name, std::string text) {
  static const fs::path folder = [] {
    std::string templ = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
  }();
  Input in{std::move(text), folder / name};
  std::ofstream(in.file, std::ios::binary).write(in.text.data(), static_cast<std::streamsize>(in.text.size()));
  return in;
}

Input& input(int which) {
  static Input inputs[] = {make("prose.md", prose()), make("nested.md", nested())};
  return inputs[which];
}

const char* kNames[] = {"prose", "nested 10,000"};
double cmark_seconds[2] = {0, 0};

// One cmark-gfm run on the file, its output to /dev/null; the wall time.
double run_cmark(const fs::path& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string path = file.string();
  char* argv[] = {const_cast<char*>("cmark-gfm"), path.data(), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "cmark-gfm", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CmarkGfm(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  double total = 0;
  for (auto _ : state) {
    double seconds = run_cmark(in.file);
    if (seconds < 0) {
      state.SkipWithError("cmark-gfm did not run");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  cmark_seconds[state.range(0)] = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.text.size()));
  state.SetLabel(kNames[state.range(0)]);
}

void BM_ParsePageMarkdown(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  double total = 0;
  std::size_t blocks = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      auto parsed = qv::parse_page_markdown("p", in.text);
      blocks = parsed.size();
      benchmark::DoNotOptimize(parsed);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  double mean = total / static_cast<double>(state.iterations());
  if (cmark_seconds[state.range(0)] > 0) state.counters["x_cmark"] = mean / cmark_seconds[state.range(0)];
  state.counters["blocks"] = static_cast<double>(blocks);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.text.size()));
  state.SetLabel(kNames[state.range(0)]);
}

// A section of notes: a heading, a paragraph with three links (full,
// collapsed and shortcut references, or the same as inline links) and a
// three-line code block, indented or fenced. The links name 200 addresses.
constexpr int kLabels = 200;
std::string address(int k) { return "https://docs.example.org/guide/chapter-" + std::to_string(k) + ".html"; }

std::string section(bool references, std::size_t n) {
  int a = static_cast<int>(n % kLabels), b = static_cast<int>((n * 7 + 3) % kLabels);
  int c = static_cast<int>((n * 13 + 5) % kLabels);
  std::string la = "ch" + std::to_string(a), lb = "ch" + std::to_string(b), lc = "Ch" + std::to_string(c);
  std::string s = "## Section " + std::to_string(n) + "\n\nThe cell cycle is described in ";
  s += references ? "[the guide][" + la + "]" : "[the guide](" + address(a) + ")";
  s += ", its phases in ";
  s += references ? "[" + lb + "][]" : "[" + lb + "](" + address(b) + ")";
  s += " and the checkpoints in ";
  s += references ? "[" + lc + "]" : "[" + lc + "](" + address(c) + ")";
  s += "; read them before the practical session.\n\n";
  if (references) s += "    $ microscope --focus 40x\n    >>> count_cells(sample)\n    # done\n\n";
  else s += "```\n$ microscope --focus 40x\n>>> count_cells(sample)\n# done\n```\n\n";
  return s;
}

// Sections enough for 100 MB of the reference form, definitions last; the
// inline form has the same sections.
std::string notes(bool references) {
  const std::size_t sections = kSize / section(true, 0).size() + 1;
  std::string s;
  s.reserve(kSize + (16u << 20));
  for (std::size_t n = 0; n < sections; ++n) s += section(references, n);
  if (references)
    for (int k = 0; k < kLabels; ++k) s += "[ch" + std::to_string(k) + "]: " + address(k) + "\n";
  return s;
}

const std::string& note_text(int which) {
  static const std::string texts[] = {notes(true), notes(false)};
  return texts[which];
}

// One import of the notes: its time, or a negative time when they did not
// read.
double import_seconds(const std::string& text, std::size_t& blocks) {
  auto start = std::chrono::steady_clock::now();
  {
    auto parsed = qv::parse_page_file("p", text);
    if (!parsed) return -1;
    blocks = parsed->blocks.size();
    benchmark::DoNotOptimize(parsed);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The two forms imported in turns, once an iteration, so that both see the
// same machine: each import's time, per form, and each form's block count.
// False when a form did not read (the state then holds the error).
struct Turns {
  std::vector<double> times[2];
  std::size_t blocks[2] = {0, 0};
};

bool import_in_turns(benchmark::State& state, const std::string& first, const std::string& second, Turns& turns) {
  for (auto _ : state) {
    double t[2];
    t[0] = import_seconds(first, turns.blocks[0]);
    t[1] = import_seconds(second, turns.blocks[1]);
    if (t[0] < 0 || t[1] < 0) {
      state.SkipWithError("the notes did not read");
      return false;
    }
    state.SetIterationTime(t[0]);
    for (int k = 0; k < 2; ++k) turns.times[k].push_back(t[k]);
  }
  return true;
}

// The fastest import of each form gives the figure.
void BM_ImportNotes(benchmark::State& state) {
  const std::string& references = note_text(0);
  const std::string& plain = note_text(1);
  Turns turns;
  if (!import_in_turns(state, references, plain, turns)) return;
  double fastest[2];
  for (int k = 0; k < 2; ++k) fastest[k] = *std::min_element(turns.times[k].begin(), turns.times[k].end());
  state.counters["references_ms"] = fastest[0] * 1e3;
  state.counters["inline_ms"] = fastest[1] * 1e3;
  state.counters["x_inline"] = fastest[0] / fastest[1];
  state.counters["references_MB"] = static_cast<double>(references.size()) / 1e6;
  state.counters["inline_MB"] = static_cast<double>(plain.size()) / 1e6;
  state.counters["blocks"] = static_cast<double>(turns.blocks[0]);
  if (turns.blocks[0] != turns.blocks[1]) state.SkipWithError("the two forms gave different block counts");
}

// A section of notes with code nested in list items and a quote, a comment
// before its definition and a break after an address; or the same text with
// the code at the top level, no comment and a soft line end.
std::string nested_section(bool nested, std::size_t n) {
  std::string k = std::to_string(n);
  std::string s = "## Step " + k + "\n\n- Install the tools from https://tools.example.org/" + k;
  s += nested ? "  \n" : "\n";
  s += "  then check them with [the guide][step-" + k + "]:\n";
  const std::string check = "make check-" + k + "\nmake install\n", run = "cellcount sample-" + k + ".png\n",
                    keep = "cp out-" + k + ".csv results/\n";
  if (nested) {
    s += "  ```sh\n  make check-" + k + "\n  make install\n  ```\n- Run the counter:\n\n      " + run;
    s += "\n> Keep the results:\n> ```\n> " + keep + "> ```\n\n<!-- Links -->\n";
  } else {
    s += "\n```sh\n" + check + "```\n\n- Run the counter:\n\n```\n" + run + "```\n";
    s += "\n> Keep the results:\n\n```\n" + keep + "```\n\n";
  }
  s += "[step-" + k + "]: https://docs.example.org/step-" + k + "\n\n";
  return s;
}

const std::string& nested_text(int which) {
  static const std::array<std::string, 2> texts = [] {
    std::array<std::string, 2> forms;
    // Sections enough for 100 MB of the first form, most numbered with six
    // digits; the second has the same sections.
    const std::size_t sections = kSize / nested_section(true, 100000).size() + 1;
    for (int f = 0; f < 2; ++f) {
      forms[f].reserve(kSize + (16u << 20));
      for (std::size_t n = 0; n < sections; ++n) forms[f] += nested_section(f == 0, n);
    }
    return forms;
  }();
  return texts[which];
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_ImportNestedCode(benchmark::State& state) {
  const std::string& nested = nested_text(0);
  const std::string& plain = nested_text(1);
  Turns turns;
  if (!import_in_turns(state, nested, plain, turns)) return;
  double median[2], spread[2];
  for (int k = 0; k < 2; ++k) {
    median[k] = median_of(turns.times[k]);
    auto [lo, hi] = std::minmax_element(turns.times[k].begin(), turns.times[k].end());
    spread[k] = (*hi - *lo) / median[k];
  }
  state.counters["nested_ms"] = median[0] * 1e3;
  state.counters["plain_ms"] = median[1] * 1e3;
  state.counters["x_plain"] = median[0] / median[1];
  state.counters["nested_spread"] = spread[0];
  state.counters["plain_spread"] = spread[1];
  state.counters["nested_MB"] = static_cast<double>(nested.size()) / 1e6;
  state.counters["plain_MB"] = static_cast<double>(plain.size()) / 1e6;
  state.counters["nested_blocks"] = static_cast<double>(turns.blocks[0]);
  state.counters["plain_blocks"] = static_cast<double>(turns.blocks[1]);
}

}  // namespace

// cmark-gfm first, so that each reading benchmark can compare with it.
BENCHMARK(BM_CmarkGfm)->DenseRange(0, 1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePageMarkdown)->DenseRange(0, 1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportNotes)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportNestedCode)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
