// What the kernel tells about a running process.
#pragma once

#include <cstdint>
#include <optional>

namespace quorvane_lib::platform::process {

// Field 22 of /proc/<pid>/stat, and the state letter.
std::optional<std::uint64_t> process_start_time(std::int32_t pid, char* state = nullptr);

}  // namespace quorvane_lib::platform::process
