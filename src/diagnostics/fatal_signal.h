// Logging of fatal signals: one fixed line to the log's published descriptor
// and to stderr, then the signal's default action.
#pragma once

#include <string_view>

namespace quorvane_lib {

// Once per process: handlers for SIGSEGV, SIGABRT, SIGBUS, SIGILL and SIGFPE
// where the default action is still in place, and an alternate signal stack
// for the calling thread so that a stack overflow still leaves its line.
void install_fatal_signal_handlers();

// The line written for `signal` (line end included); empty for another one.
std::string_view fatal_signal_line(int signal) noexcept;

}  // namespace quorvane_lib
