/*
 * Resolves what answers a command: the binding built from its table row or, with test hooks built
 * in, the newest one registered under that name.
 */
#include "router/handlers.h"

#include <deque>
#include <mutex>

namespace quorvane_lib::router {

#ifdef QUORVANE_TEST_HOOKS
namespace {

struct TestHandler {
  std::string_view name;
  Binding binding;
};

std::mutex g_test_mutex;
std::deque<TestHandler> g_test_handlers;

}  // namespace

void set_test_handler(std::string_view name, Handler run, bool release_admission_before_answer) {
  std::lock_guard lock(g_test_mutex);
  g_test_handlers.push_back({name, {run, release_admission_before_answer}});
}
void clear_test_handlers() {
  std::lock_guard lock(g_test_mutex);
  g_test_handlers.clear();
}
#endif

Binding handler_of(const CommandSpec& spec) {
#ifdef QUORVANE_TEST_HOOKS
  {
    std::lock_guard lock(g_test_mutex);
    // Walked from the back, so a name registered twice gives its latest binding. The copy returned
    // stays valid after clear_test_handlers.
    for (auto it = g_test_handlers.rbegin(); it != g_test_handlers.rend(); ++it)
      if (it->name == spec.name) return it->binding;
  }
#endif
  return {spec.run, spec.release_admission_before_answer};
}

}  // namespace quorvane_lib::router
