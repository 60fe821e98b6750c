// The one error record of every command body.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane_lib {

struct CommandError {
  enum class Kind : std::uint8_t { Database, Io, Shell, Invalid, NewerDatabase };

  Kind kind = Kind::Invalid;
  // Database, Io, Shell: the library's, system's or shell's own text.
  // Invalid: the finished (already translated) message.
  std::string text;
  std::uint32_t found = 0;      // NewerDatabase only
  std::uint32_t supported = 0;  // NewerDatabase only

  static CommandError database(std::string detail);
  static CommandError io(std::string detail);
  // Io carrying strerror(err).
  static CommandError io_errno(int err);
  static CommandError shell(std::string detail);
  static CommandError invalid(std::string message);
  static CommandError newer_database(std::uint32_t found, std::uint32_t supported);

  // "database", "io", "shell", "invalid", "newer_database".
  const char* code() const;
  // The message in the interface language current now (Invalid: unchanged).
  std::string message() const;
  // The wrapped error's text for Database, Io and Shell; empty otherwise.
  const std::string& cause() const;

  bool operator==(const CommandError&) const = default;
};

// {"code":…,"message":…}, compact, message translated now.
std::string serialize_command_error(const CommandError& error);
// The rejection value of a command: the object of serialize_command_error.
std::string command_error_to_invoke_error(const CommandError& error);
// The English display text, for logs and texts outside the page.
std::string fmt_command_error(const CommandError& error);
// "Database(…)", "NewerDatabase { found: 33, supported: 32 }" and so on.
std::string debug_command_error(const CommandError& error);

}  // namespace quorvane_lib
