// The planner's change notification and its page companion.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "core/result.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::commands::study::shared {

inline constexpr std::string_view study_changed_event = "quorvane://study-changed";

// Tells every web view that planner data may have changed; never fails.
void emit_study_changed(const platform::shell::AppHandle& app) noexcept;

// Calls `marker` with the page's workspace when the page exists; a missing
// page marks nothing and succeeds.
using CatalogMarker = void (*)(std::string_view workspace_id);
Result<void> page_workspace_id(sqlite3* conn, std::string_view page_id, CatalogMarker marker);

}  // namespace quorvane_lib::commands::study::shared
