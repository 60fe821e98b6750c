// Internal faults: a violated invariant ends the running operation and is
// logged at ERROR under the target "panic" with where it happened.
#pragma once

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane_lib::diagnostics {

// What raise_internal_fault throws; what() is the bare message.
struct InternalFault : std::logic_error {
  InternalFault(const std::string& message, std::source_location where)
      : std::logic_error(message), where(where) {}
  std::source_location where;
};

// The one way to raise an internal fault.
[[noreturn]] void raise_internal_fault(std::string_view message,
                                       std::source_location where = std::source_location::current());

// "internal fault at src/x.cpp:12:5: <message>"; source files are shown
// relative to the source tree so the scrubber keeps them.
std::string describe_fault(std::string_view message, std::source_location where);
// The description of an exception that escaped a thread or task body whose
// boundary is `boundary` (an InternalFault keeps its own location).
std::string describe_escaped_exception(std::exception_ptr error, std::source_location boundary);

// Writes an ERROR "panic" entry for a fault. For runtime hooks.
void log_panic(std::string_view message, std::source_location where) noexcept;
// For the catch (...) of a thread or pool-task boundary.
void log_escaped_exception(std::exception_ptr error,
                           std::source_location boundary = std::source_location::current()) noexcept;

// Once per process: a terminate handler that logs the fault, then runs the
// handler that was installed before it.
void install_panic_log_hook() noexcept;

}  // namespace quorvane_lib::diagnostics
