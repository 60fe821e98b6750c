// The resident peak of this process, for the benchmarks that report memory.
#pragma once

#include <cstdio>

namespace qvbench {

// VmHWM of /proc/self/status, in KiB (0 when it cannot be read).
inline long peak_kib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = 0;
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  if (status != nullptr) std::fclose(status);
  return kib;
}

}  // namespace qvbench
