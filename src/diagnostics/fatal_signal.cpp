#include "diagnostics/fatal_signal.h"

#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>

#include "diagnostics/log.h"

namespace quorvane_lib {

namespace {

constexpr std::string_view kIll = "FATAL native: SIGILL in the Quorvane process; see coredumpctl\n";
constexpr std::string_view kAbrt = "FATAL native: SIGABRT (abort) in the Quorvane process; see coredumpctl\n";
constexpr std::string_view kBus = "FATAL native: SIGBUS in the Quorvane process; see coredumpctl\n";
constexpr std::string_view kFpe = "FATAL native: SIGFPE in the Quorvane process; see coredumpctl\n";
constexpr std::string_view kSegv =
    "FATAL native: SIGSEGV (segmentation fault) in the Quorvane process; see coredumpctl\n";

// Room for the handler when the thread's own stack is exhausted.
constexpr std::size_t kAltStackSize = 64 * 1024;
alignas(16) char g_alt_stack[kAltStackSize];

void on_fatal_signal(int signal) {
  std::string_view line = fatal_signal_line(signal);
  if (line.empty()) return;
  const int fd = diagnostics::published_log_descriptor();
  if (fd >= 0) (void)!::write(fd, line.data(), line.size());
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  // The action is the default again (SA_RESETHAND), unless another
  // component installed its own handler later and called this one as the
  // previous handler (the web engine does so for SIGSEGV): the default is
  // then set here, or the signal would come back to that handler for ever.
  // A signal sent by kill or raise would not come back on its own after the
  // handler returns, so send it again: it stays blocked until the handler
  // returns, then ends the process. A real fault simply repeats.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void give_thread_an_alt_stack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  alt.ss_flags = 0;
  (void)::sigaltstack(&alt, nullptr);
}

}  // namespace

std::string_view fatal_signal_line(int signal) noexcept {
  switch (signal) {
    case SIGILL: return kIll;
    case SIGABRT: return kAbrt;
    case SIGBUS: return kBus;
    case SIGFPE: return kFpe;
    case SIGSEGV: return kSegv;
    default: return {};
  }
}

void install_fatal_signal_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    give_thread_an_alt_stack();
    for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE}) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0) continue;
      // An ignored signal or another component's handler is left alone.
      if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = on_fatal_signal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND | SA_ONSTACK;
      (void)::sigaction(signal, &action, nullptr);
    }
  });
}

}  // namespace quorvane_lib
