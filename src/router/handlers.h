// Which operation answers each command. Commands without an entry answer the
// "not available in this version yet" error in their own mode.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/runtime/task.h"
#include "router/call.h"

namespace quorvane_lib::router {

// Runs on the main thread and answers before it returns.
using SyncHandler = Answer (*)(Call& call);
// The whole command, run as one blocking task after its admission was taken.
using BlockingHandler = Answer (*)(Call& call);
// A command that runs inside its own task (it waits for dialogs, downloads
// or other tasks) and hands blocking work to the pool itself.
using TaskHandler = platform::runtime::Task<Answer> (*)(std::shared_ptr<Call> call);

struct HandlerEntry {
  std::string_view name;
  SyncHandler sync = nullptr;
  BlockingHandler blocking = nullptr;
  TaskHandler task = nullptr;
  // The admission goes back as soon as the body has ended, before the
  // answer is sent.
  bool release_admission_before_answer = false;
};

// The handlers of the built commands, in name order, given once at start
// before the first command arrives; the entries must outlive every call.
void set_handler_table(std::span<const HandlerEntry> table);

// None for a command whose owner is not built yet.
const HandlerEntry* find_handler(std::string_view name);

#ifdef QUORVANE_TEST_HOOKS
// Test seam: answers `entry.name` with these handlers until cleared. The
// entry must stay valid (its name is not copied).
void set_test_handler(HandlerEntry entry);
void clear_test_handlers();
#endif

// The answer of a command whose handler is not built yet: its required keys
// are checked for presence in order, then the unavailable error.
Answer unavailable_command(Call& call);

}  // namespace quorvane_lib::router
