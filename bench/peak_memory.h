// The resident peak of this process, for the benchmarks that report memory.
#pragma once

#include <cstdio>

namespace qvbench {

// A field of /proc/self/status, in KiB (0 when it cannot be read).
inline long status_kib(const char* format) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = 0;
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, format, &kib) == 1) break;
  }
  if (status != nullptr) std::fclose(status);
  return kib;
}

// The resident peak (VmHWM) and the resident size now (VmRSS).
inline long peak_kib() { return status_kib("VmHWM: %ld kB"); }
inline long rss_kib() { return status_kib("VmRSS: %ld kB"); }

// Lowers the resident peak to the resident size now, so that a later
// peak_kib() tells what came after.
inline void reset_peak() {
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

}  // namespace qvbench
