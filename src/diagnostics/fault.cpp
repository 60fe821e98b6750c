/*
 * Turns faults and escaped exceptions into one-line descriptions and logs them as errors under
 * "panic". A location first passes through shown_file, which makes its path relative to the source
 * tree. The two noexcept loggers swallow whatever building the text throws, so a boundary that
 * calls them sees no second exception. The terminate handler logs once and then hands over to the
 * handler that install_panic_log_hook saved.
 */
#include "diagnostics/fault.h"

#include <atomic>
#include <cstring>

#include "diagnostics/log.h"

namespace quorvane_lib::diagnostics {

namespace {

std::terminate_handler g_previous_terminate = nullptr;

// The source tree's root as the compiler saw it, found from this file's own
// name, so fault locations read "src/…" and are not scrubbed as paths.
constexpr std::string_view kSelfSuffix = "src/diagnostics/fault.cpp";

// Given "/w/src/diagnostics/fault.cpp" the root is "/w/". A name that is already relative leaves
// an empty root, which shown_file skips.
std::string_view source_root() {
  static const std::string_view root = [] {
    std::string_view self = std::source_location::current().file_name();
    if (self.size() >= kSelfSuffix.size() && self.substr(self.size() - kSelfSuffix.size()) == kSelfSuffix)
      return self.substr(0, self.size() - kSelfSuffix.size());
    return std::string_view();
  }();
  return root;
}

std::string_view shown_file(const char* file) {
  std::string_view name = file != nullptr ? file : "";
  std::string_view root = source_root();
  if (!root.empty() && name.substr(0, root.size()) == root) {
    name.remove_prefix(root.size());
  } else if (!name.empty() && name[0] == '/') {
    // Built from another tree: keep the part from the last source folder on.
    for (std::string_view folder : {"/src/", "/tests/"}) {
      // "/b/src/db/x.cpp" matches at 2 and becomes "src/db/x.cpp"; at + 1 drops the slash.
      std::size_t at = name.rfind(folder);
      if (at != std::string_view::npos) return name.substr(at + 1);
    }
  }
  return name;
}

std::string location_text(std::source_location where) {
  std::string text(shown_file(where.file_name()));
  text.push_back(':');
  text.append(std::to_string(where.line()));
  text.push_back(':');
  text.append(std::to_string(where.column()));
  return text;
}

[[noreturn]] void panic_terminate_handler() {
  static std::atomic<bool> entered{false};
  // The first thread to arrive logs; a later or nested entry goes straight on to the previous
  // handler.
  if (!entered.exchange(true)) {
    std::exception_ptr current = std::current_exception();
    if (current) {
      write_log_line(LogLevel::Error, "panic", "terminate: " + describe_escaped_exception(current, {}));
    } else {
      write_log_line(LogLevel::Error, "panic", "terminate called without an active exception");
    }
  }
  // A terminate handler must not return, so abort covers both a missing previous handler and one
  // that comes back.
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

}  // namespace

void raise_internal_fault(std::string_view message, std::source_location where) {
  throw InternalFault(std::string(message), where);
}

std::string describe_fault(std::string_view message, std::source_location where) {
  std::string text = "internal fault at ";
  text.append(location_text(where));
  text.append(": ");
  text.append(message);
  return text;
}

std::string describe_escaped_exception(std::exception_ptr error, std::source_location boundary) {
  std::string where = boundary.line() != 0 ? " in " + location_text(boundary) : std::string();
  try {
    // Rethrowing is how the type is found, so the pointer must not be null; both callers test it.
    // InternalFault is caught first because it is a std::exception too.
    std::rethrow_exception(error);
  } catch (const InternalFault& fault) {
    return describe_fault(fault.what(), fault.where);
  } catch (const std::exception& other) {
    return "uncaught exception" + where + ": " + other.what();
  } catch (...) {
    return "uncaught exception of an unknown type" + where;
  }
}

void log_panic(std::string_view message, std::source_location where) noexcept {
  try {
    write_log_line(LogLevel::Error, "panic", describe_fault(message, where));
  } catch (...) {
  }
}

void log_escaped_exception(std::exception_ptr error, std::source_location boundary) noexcept {
  if (!error) return;
  try {
    write_log_line(LogLevel::Error, "panic", describe_escaped_exception(error, boundary));
  } catch (...) {
  }
}

void install_panic_log_hook() noexcept {
  static std::atomic<bool> installed{false};
  // A second installation would save this handler as its own predecessor, and it would then call
  // itself without end.
  if (installed.exchange(true)) return;
  g_previous_terminate = std::set_terminate(panic_terminate_handler);
}

}  // namespace quorvane_lib::diagnostics
