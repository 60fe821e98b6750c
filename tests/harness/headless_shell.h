// The harness's shell: windows are labels, answers and events are JSON lines.
#pragma once

#include <string>

namespace qvharness {

// Runs the harness until the end of input and the close; the exit status.
int run_harness();

// Queues one harness_answer_dialog answer ({"button":…}).
void queue_dialog_answer(const std::string& answer_json);

}  // namespace qvharness
