// The harness's shell: windows are labels, answers and events are JSON lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <string>

#include "platform/shell/web_shell.h"

namespace qvharness {

// Runs the harness until the end of input and the close; the exit status.
int run_harness(const std::vector<std::string>& arguments);

// Raises a run event as the headless shell's windows would.
void raise_harness_run_event(const quorvane_lib::platform::shell::AppHandle& app,
                             const quorvane_lib::platform::shell::RunEvent& event);

// Gives main an inner size and reports it as a resize.
void set_main_inner_size(const quorvane_lib::platform::shell::AppHandle& app, std::uint32_t width, std::uint32_t height);

// The scripts evaluated in a window, in order (also after it closed).
std::vector<std::string> window_scripts(const std::string& label);

// Queues one harness_answer_dialog answer ({"button":…}).
void queue_dialog_answer(const std::string& answer_json);

}  // namespace qvharness
