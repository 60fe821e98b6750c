/*
 * Maps a command name to its entry in a compile-time array by binary search. With test hooks built
 * in, a mutex-guarded list is searched first, so an entry added there hides the built one of the
 * same name until the list is cleared.
 */
#include "router/handlers.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <deque>

#include "commands/diagnostics/log_commands.h"
#include "commands/language/resolve_language.h"
#include "commands/window/close_commands.h"
#include "commands/window/page_windows.h"
#include "commands/settings/settings.h"
#include "commands/workspace/workspace.h"
#include "data_location/lock/lock.h"

namespace quorvane_lib::router {

namespace {

// The built commands, in name order. Every other table name answers the
// unavailable error in its own mode.
constexpr std::array kHandlers = {
    HandlerEntry{"acknowledge_close", &commands::window::acknowledge_close},
    HandlerEntry{"app_info", &commands::settings::app_info},
    HandlerEntry{"data_folder_warnings", &data_location::lock::data_folder_warnings},
    HandlerEntry{"get_settings", &commands::settings::get_settings},
    HandlerEntry{"list_page_windows", &commands::window::list_page_windows},
    HandlerEntry{"list_workspaces", nullptr, &commands::workspace::list_workspaces},
    HandlerEntry{"open_log_folder", &commands::diagnostics::open_log_folder},
    HandlerEntry{"open_page_window", nullptr, &commands::window::open_page_window},
    HandlerEntry{"read_recent_log", &commands::diagnostics::read_recent_log},
    HandlerEntry{"register_close_handler", &commands::window::register_close_handler},
    HandlerEntry{"resolve_language", &commands::language::resolve_language},
    HandlerEntry{"set_setting", nullptr, &commands::settings::set_setting},
};

// The binary search in find_handler relies on this order: a misplaced row could be missed at run
// time, so the build stops instead. Equal neighbours pass the check.
static_assert(std::is_sorted(kHandlers.begin(), kHandlers.end(),
                             [](const HandlerEntry& a, const HandlerEntry& b) { return a.name < b.name; }),
              "handlers must stay in name order");

#ifdef QUORVANE_TEST_HOOKS
std::mutex g_test_mutex;
std::deque<HandlerEntry> g_test_handlers;  // stable addresses
#endif

}  // namespace

#ifdef QUORVANE_TEST_HOOKS
void set_test_handler(HandlerEntry entry) {
  std::lock_guard lock(g_test_mutex);
  // Adding at the back of a deque keeps pointers to older entries valid, so results already handed
  // out survive.
  g_test_handlers.push_back(entry);
}
// Pointers that find_handler took from the test list dangle after this, so none may still be in
// use.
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
  // Stops at the first name not below the one asked for, which may be another name: get_log lands
  // on get_settings and gives null.
  auto it = std::lower_bound(kHandlers.begin(), kHandlers.end(), name,
                             [](const HandlerEntry& e, std::string_view n) { return e.name < n; });
  return it != kHandlers.end() && it->name == name ? &*it : nullptr;
}

}  // namespace quorvane_lib::router
