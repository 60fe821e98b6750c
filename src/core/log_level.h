// The level of a program-log line, shared by the log and by error reporting,
// which sits below the log.
#pragma once

#include <cstdint>

namespace quorvane_lib {

enum class LogLevel : std::uint8_t { Debug = 0, Info = 1, Warn = 2, Error = 3 };

}  // namespace quorvane_lib
