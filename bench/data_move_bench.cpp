// Copying a data folder's tree of small and large files (1 GiB by default,
// QV_BENCH_MOVE_MB to change it) with copy_folder_tree, beside `cp -a` of the
// same tree in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "data_location/move/tree.h"

namespace {

namespace fs = std::filesystem;
namespace mv = quorvane_lib::data_location::move;

// Writes the source tree once under a fresh temporary folder and owns that folder: the destructor
// removes root with the source and the copy beside it. bytes counts what was really written, and
// the throughput figures rest on it.
struct Tree {
  fs::path root;
  std::uint64_t bytes = 0;

  Tree() {
    std::string templ = (fs::temp_directory_path() / "qv-bench-move-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    const char* mb = std::getenv("QV_BENCH_MOVE_MB");
    // The shift turns MiB into bytes, so 1024 gives 1 GiB. Text without digits parses as 0, and
    // then neither loop below writes a file.
    const std::uint64_t total = (mb ? std::strtoull(mb, nullptr, 10) : 1024) << 20;
    // Four fifths in large files (recordings, PDFs), the rest in 16 KiB pages.
    const std::uint64_t large = 64ull << 20, small = 16ull << 10;
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::uint64_t written = 0;
    // With the default 1 GiB, 12 files of 64 MiB fit under four fifths and a 13th would pass it.
    // The other 256 MiB become 16,384 small files in folders d0 to d32.
    for (int i = 0; written + large <= total * 4 / 5; ++i) {
      fs::create_directories(root / "src/vaults/work/blobs");
      std::ofstream out(root / "src/vaults/work/blobs" / ("big-" + std::to_string(i)), std::ios::binary);
      for (std::uint64_t n = 0; n < large; n += chunk.size()) out.write(chunk.data(), chunk.size());
      written += large;
    }
    for (int i = 0; written + small <= total; ++i) {
      fs::path folder = root / "src/vaults/work" / ("d" + std::to_string(i / 500));
      // Opening an ofstream creates no folders, so each one is made before the first of its 500
      // files.
      if (i % 500 == 0) fs::create_directories(folder);
      std::ofstream out(folder / ("p" + std::to_string(i) + ".quorvane"), std::ios::binary);
      out.write(chunk.data(), small);
      written += small;
    }
    bytes = written;
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Tree& tree() {
  static Tree t;
  return t;
}

void BM_CopyFolderTree(benchmark::State& state) {
  Tree& t = tree();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(t.root / "dst");
    state.ResumeTiming();
    auto done = mv::copy_folder_tree(t.root / "src", t.root / "dst", [](std::uint64_t) {});
    if (!done) state.SkipWithError(done.error().message().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.bytes));
}

void BM_CpA(benchmark::State& state) {
  Tree& t = tree();
  const std::string command = "cp -a '" + (t.root / "src").string() + "' '" + (t.root / "dst").string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    // cp -a puts the source inside a target folder that already exists, so a leftover dst would
    // change the layout of the copy.
    fs::remove_all(t.root / "dst");
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp -a failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.bytes));
}

}  // namespace

BENCHMARK(BM_CopyFolderTree)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Wall-clock time matters here because cp runs in a child process, whose CPU time is not the
// benchmark's own.
BENCHMARK(BM_CpA)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
