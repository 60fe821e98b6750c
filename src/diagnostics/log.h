// The program log: logs/quorvane.log in the application folder, one backup
// quorvane.log.1 made at 2 MiB, and a copy of every line on stderr.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/log_level.h"
#include "core/result.h"

namespace quorvane_lib::diagnostics {

using quorvane_lib::LogLevel;

// "DEBUG", "INFO ", "WARN ", "ERROR".
std::string_view level_word(LogLevel level);
// "debug", "info", "warn" or "error", in any case; none for anything else.
std::optional<LogLevel> parse_log_level(std::string_view text);

// Creates `app_folder`/logs, opens quorvane.log in it for appending and keeps
// it as the process's log; a second call changes nothing. Failures are
// silent: lines then go to stderr only. Also installs the fault hook.
void open_program_log(const std::filesystem::path& app_folder) noexcept;

// Writes one entry to stderr and, once the log is open, to the file. Any
// thread, any time; never fails and never throws.
void write_log_line(LogLevel level, std::string_view target, std::string_view message) noexcept;
void log_backend_info(std::string_view message) noexcept;
// Also sends the text to error reporting.
void log_backend_warning(std::string_view message) noexcept;
// A DEBUG line, written only when QUORVANE_LOG enables the target.
void log_debug_line(std::string_view target, std::string_view message) noexcept;

// The finished line of an entry, line feed included: the message made valid
// UTF-8, cut at 2000 characters, scrubbed, with its line breaks turned into
// indented continuation lines.
std::string format_log_line(LogLevel level, std::string_view target, std::string_view message,
                            std::int64_t unix_millis);
// 2026-05-01T08:05:09.042Z
std::string format_log_time(std::int64_t unix_millis);

// Comma-separated directives: "debug"/"trace" alone, or name=level where the
// name is the target, "quorvane::<target>" or "quorvane".
bool debug_enabled_for(std::string_view target, std::optional<std::string_view> filter);
bool is_debug_level(std::string_view text);
// QUORVANE_LOG; absent when unset or not valid UTF-8.
std::optional<std::string> read_log_filter();

// The log file's descriptor, or -1 while none is open. Lock-free, so a
// signal handler may read it.
int published_log_descriptor() noexcept;

// The logs folder; "the log is not open" (invalid) before open_program_log
// or once the log state is poisoned.
Result<std::filesystem::path> log_folder_path();
// The backup then the current log, keeping at most the last 50,000 bytes and
// starting at a line start. Unreadable or non-UTF-8 files count as empty.
Result<std::string> read_recent_log_tail();

// The body of the sync command read_recent_log.
Result<std::string> read_recent_log();

// A window-shell error turned into a command error (kind invalid).
CommandError error_from_display_text(std::string_view text);

#ifdef QUORVANE_TEST_HOOKS
// Leaves the log state as a fault inside its lock would: poisoned for good.
void poison_program_log_for_test();
#endif

}  // namespace quorvane_lib::diagnostics
