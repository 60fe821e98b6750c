// Shared by the PDF benchmarks: setup statements, shell commands and the
// peak RSS growth of a step.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace pdf_bench {

inline void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench setup failed: %s\n", error ? error : "?");
    std::abort();
  }
}

inline void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bench command failed: %s\n", command.c_str());
    std::abort();
  }
}

inline long proc_status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  return 0;
}

// Peak RSS growth of `body` over the RSS before it, in bytes.
template <class F>
double peak_growth(F&& body) {
  long before = proc_status_kb("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak
  body();
  return double(proc_status_kb("VmHWM:") - before) * 1024;
}

}  // namespace pdf_bench
