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

// Every row of the table has a handler (checked where it is built); a
// binding without one is a fault of its maker, answered as a shell error.
inline constexpr std::string_view kNoHandler = "the command has no handler";

}  // namespace quorvane_lib::router
