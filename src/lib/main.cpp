// The program entry.
#include <cstdio>
#include <cstring>

#include "diagnostics/log.h"

int main(int argc, char** argv) {
  // A staged version is tested by running it with this first argument.
  if (argc > 1 && std::strcmp(argv[1], "--quorvane-probe") == 0) {
    std::printf("%s\n", QUORVANE_VERSION);
    return 0;
  }
  quorvane_lib::diagnostics::log_backend_info("the window is not built yet");
  return 0;
}
