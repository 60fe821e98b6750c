// The harness's shell: windows are labels, answers and events are JSON lines.
#pragma once

namespace qvharness {

// Runs the harness until the end of input and the close; the exit status.
int run_harness();

}  // namespace qvharness
