// The command table's record and its lookup. The table itself (184 invoke
// commands) is the assembly's, handed to the router at start.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

#include "platform/runtime/task.h"

namespace quorvane_lib::router {

class Call;
struct Answer;

enum class Mode : std::uint8_t {
  Sync,              // S: runs on the main thread inside the router call
  Async,             // A: admitted, runs as a task
  AsyncNoAdmission,  // A0: runs as a task, never counted
};

// What answers a command. A plain function runs on the main thread in mode
// S and as one blocking task, after its admission was taken, in modes A and
// A0; a task of its own (modes A and A0) waits for dialogs, downloads or
// other tasks and hands blocking work to the pool itself. Every row of the
// table has one.
struct Handler {
  using Body = Answer (*)(Call& call);
  using TaskBody = platform::runtime::Task<Answer> (*)(std::shared_ptr<Call> call);

  Body body = nullptr;
  TaskBody task = nullptr;

  constexpr Handler() = default;
  template <class F>
    requires std::is_convertible_v<F, Body>
  constexpr Handler(F f) : body(f) {}
  template <class F>
    requires(std::is_convertible_v<F, TaskBody> && !std::is_convertible_v<F, Body>)
  constexpr Handler(F f) : task(f) {}

  constexpr bool built() const { return body != nullptr || task != nullptr; }
};

struct CommandSpec {
  std::string_view name;
  Mode mode = Mode::Sync;
  // The subsystem that specifies the command.
  std::uint8_t owner = 0;
  // Non-JSON parameters (app, window, database, cache, pending), comma-separated.
  std::string_view state;
  // JSON argument keys in reading order, comma-separated; "?" marks optional.
  std::string_view keys;
  // Request headers of a raw-body command, comma-separated; empty otherwise.
  std::string_view raw_headers;
  Handler run;
  // The admission goes back as soon as the body has ended, before the
  // answer is sent.
  bool release_admission_before_answer = false;

  constexpr bool raw_body() const { return !raw_headers.empty(); }
};

inline constexpr std::size_t kCommandCount = 184;

// Given once at start, before the first command arrives; the table is in
// name order and outlives every call. Until then no name is in the table.
void set_command_table(std::span<const CommandSpec, kCommandCount> table);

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
