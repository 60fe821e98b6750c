#include "router/handlers.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace quorvane_lib::router {

namespace {

std::span<const HandlerEntry> g_handlers;

#ifdef QUORVANE_TEST_HOOKS
std::mutex g_test_mutex;
std::deque<HandlerEntry> g_test_handlers;  // stable addresses
#endif

}  // namespace

void set_handler_table(std::span<const HandlerEntry> table) { g_handlers = table; }

#ifdef QUORVANE_TEST_HOOKS
void set_test_handler(HandlerEntry entry) {
  std::lock_guard lock(g_test_mutex);
  g_test_handlers.push_back(entry);
}
void clear_test_handlers() {
  std::lock_guard lock(g_test_mutex);
  g_test_handlers.clear();
}
#endif

const HandlerEntry* find_handler(std::string_view name) {
#ifdef QUORVANE_TEST_HOOKS
  {
    std::lock_guard lock(g_test_mutex);
    for (auto it = g_test_handlers.rbegin(); it != g_test_handlers.rend(); ++it)
      if (it->name == name) return &*it;
  }
#endif
  auto it = std::lower_bound(g_handlers.begin(), g_handlers.end(), name,
                             [](const HandlerEntry& e, std::string_view n) { return e.name < n; });
  return it != g_handlers.end() && it->name == name ? &*it : nullptr;
}

}  // namespace quorvane_lib::router
