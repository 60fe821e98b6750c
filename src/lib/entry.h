// The process entry: the process checks before the toolkit, the application
// on the window shell, its managed state, and the loop.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/shell/manifest.h"

namespace quorvane_lib {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Runs `fn` on a new thread with a stack of `stack_bytes` and joins it. False
// when the thread cannot be started (`error` then holds errno).
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn, int& error);

// Builds the application context on its own 8 MiB thread. A thread that
// cannot start or a build that fails ends the process with status 101.
const manifest::AppManifest& build_app_context_on_its_thread();

// The whole program: answers the exit status.
int run_process_entry(int argc, char** argv);

}  // namespace quorvane_lib
