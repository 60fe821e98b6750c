// Which operation answers a command now: the table's, or a test's stand-in.
#pragma once

#include <string_view>

#include "router/call.h"
#include "router/table.h"

namespace quorvane_lib::router {

struct Binding {
  Handler run;
  bool release_admission_before_answer = false;
};

// The table's handler of `spec`, unless a test put another in its place.
Binding handler_of(const CommandSpec& spec);

#ifdef QUORVANE_TEST_HOOKS
// Test seam: `name` is answered by `run` until cleared. The name must stay
// valid (it is not copied).
void set_test_handler(std::string_view name, Handler run, bool release_admission_before_answer = false);
void clear_test_handlers();
#endif

// The answer of a command whose handler is not built yet: its required keys
// are checked for presence in order, then the unavailable error.
Answer unavailable_command(Call& call);

}  // namespace quorvane_lib::router
