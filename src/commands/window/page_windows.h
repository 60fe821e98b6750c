// Page windows: one window per page, labelled "page-<id>", and the list of
// the pages open in them that every window hears about.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"
#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::commands::window {

inline constexpr const char* kPageWindowsEvent = "quorvane://page-windows";

// Letters, digits and "-" only (the empty id passes and finds no page).
bool is_valid_page_id(std::string_view id);

// The page ids of the open page windows, sorted, leaving out `without`.
std::vector<std::string> page_window_ids(const platform::shell::AppHandle& app,
                                         const std::optional<std::string>& without = std::nullopt);

// Sends `quorvane://page-windows` to every window.
void emit_page_windows(const platform::shell::AppHandle& app, const std::optional<std::string>& without = std::nullopt);

router::Answer open_page_window(router::Call& call);
router::Answer list_page_windows(router::Call& call);

}  // namespace quorvane_lib::commands::window
