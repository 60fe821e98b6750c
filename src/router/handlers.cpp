#include "router/handlers.h"

#include <algorithm>
#include <array>

#include "commands/language/resolve_language.h"

namespace quorvane_lib::router {

namespace {

// The built commands, in name order. Every other table name answers the
// unavailable error in its own mode.
constexpr std::array kHandlers = {
    HandlerEntry{"resolve_language", &commands::language::resolve_language, nullptr, nullptr},
};

}  // namespace

const HandlerEntry* find_handler(std::string_view name) {
  auto it = std::lower_bound(kHandlers.begin(), kHandlers.end(), name,
                             [](const HandlerEntry& e, std::string_view n) { return e.name < n; });
  return it != kHandlers.end() && it->name == name ? &*it : nullptr;
}

}  // namespace quorvane_lib::router
