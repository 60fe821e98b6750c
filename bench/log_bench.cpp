// write_log_line against the floor it cannot beat: one fstat and one write(2)
// of a line of the same length to an append-only file.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "diagnostics/log.h"

using namespace quorvane_lib::diagnostics;

namespace {

const std::string kMessage =
    "cannot persist the task catalog for workspace 0195f3a2-7c1d-7e43-9b8a-2f6c1d4e5a6b: database is locked";

const std::filesystem::path& bench_folder() {
  static const std::filesystem::path folder = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "qv-log-bench-XXXXXX").string();
    std::filesystem::path path = ::mkdtemp(templ.data());
    // The stderr copy is part of every entry; keep it off the terminal.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
    open_program_log(path);
    return path;
  }();
  return folder;
}

void BM_write_log_line(benchmark::State& state) {
  bench_folder();
  for (auto _ : state) write_log_line(LogLevel::Warn, "backend", kMessage);
}
BENCHMARK(BM_write_log_line);

void BM_fstat_and_write(benchmark::State& state) {
  std::string path = (bench_folder() / "plain.log").string();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  std::string line = format_log_line(LogLevel::Warn, "backend", kMessage, 0);
  for (auto _ : state) {
    struct stat st;
    benchmark::DoNotOptimize(::fstat(fd, &st));
    if (st.st_size >= 2 * 1024 * 1024) ::ftruncate(fd, 0);  // the log rotates as well
    benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
  }
  ::close(fd);
}
BENCHMARK(BM_fstat_and_write);

}  // namespace

namespace {
void BM_format_log_line(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(format_log_line(LogLevel::Warn, "backend", kMessage, 1777622709042));
}
BENCHMARK(BM_format_log_line);
}  // namespace
