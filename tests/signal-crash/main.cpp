// qv-signal-crash <app folder or "-"> <how>: opens the program log in the
// folder ("-": no log), installs the toolkit log bridge and then dies the way
// <how> names. For the fatal-signal tests.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "diagnostics/glib_bridge.h"
#include "diagnostics/log.h"

namespace {

int* volatile g_null = nullptr;

// Each frame keeps a buffer the compiler cannot drop.
int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;
  return recurse(depth + 1) + frame[0];
}

// A handler installed after ours that, as the web engine's does, passes
// the signals it does not own on to the handler it found.
struct sigaction g_found {};
void chaining_handler(int signal) {
  if (g_found.sa_handler != SIG_DFL && g_found.sa_handler != SIG_IGN) g_found.sa_handler(signal);
}

void prior_handler(int) {
  static const char text[] = "prior handler\n";
  (void)!::write(STDERR_FILENO, text, sizeof text - 1);
  ::_exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qv-signal-crash <app folder|-> <how>\n");
    return 2;
  }
  std::string_view how = argv[2];
  if (how == "prior-segv") ::signal(SIGSEGV, prior_handler);
  if (std::strcmp(argv[1], "-") != 0) quorvane_lib::diagnostics::open_program_log(argv[1]);
  quorvane_lib::diagnostics::install_glib_log_bridge();
  quorvane_lib::diagnostics::log_backend_info("ready to crash");

  if (how == "null-write" || how == "prior-segv") *g_null = 1;
  else if (how == "abort") std::abort();
  else if (how == "raise-fpe") ::raise(SIGFPE);
  else if (how == "later-segv") {
    struct sigaction action {};
    action.sa_handler = chaining_handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, &g_found);
    ::kill(::getpid(), SIGSEGV);
  }
  else if (how == "wait") {
    std::printf("%d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    for (;;) ::pause();
  } else if (how == "trap") __builtin_trap();
  else if (how == "recursion") return recurse(0);
  else {
    std::fprintf(stderr, "unknown way to die: %s\n", argv[2]);
    return 2;
  }
  std::fprintf(stderr, "still running\n");
  return 0;
}
