// The program entry.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  // A staged version is tested by running it with this first argument.
  if (argc > 1 && std::strcmp(argv[1], "--quorvane-probe") == 0) {
    std::printf("%s\n", QUORVANE_VERSION);
    return 0;
  }
  std::fprintf(stderr, "quorvane %s: the window is not built yet\n", QUORVANE_VERSION);
  return 0;
}
