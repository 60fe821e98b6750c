// The fixed table of the 184 invoke commands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane_lib::router {

enum class Mode : std::uint8_t {
  Sync,              // S: runs on the main thread inside the router call
  Async,             // A: admitted, runs as a task
  AsyncNoAdmission,  // A0: runs as a task, never counted
};

struct CommandSpec {
  std::string_view name;
  Mode mode;
  // JSON argument keys in reading order, comma-separated; "?" marks optional.
  std::string_view keys;
  // Request headers of a raw-body command, comma-separated; empty otherwise.
  std::string_view raw_headers;
  // Non-JSON parameters (app, window, database, cache, pending).
  std::string_view state;
  std::uint8_t owner;

  bool raw_body() const { return !raw_headers.empty(); }
};

inline constexpr std::size_t kCommandCount = 184;
extern const std::array<CommandSpec, kCommandCount> kCommandTable;

// Exact, case-sensitive match: by length first, then bytes. Allocates nothing.
const CommandSpec* find_command(std::string_view name);

// Splits a comma-separated list without allocating.
template <class F>
void for_each_item(std::string_view list, F&& f) {
  while (!list.empty()) {
    auto comma = list.find(',');
    f(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace quorvane_lib::router
