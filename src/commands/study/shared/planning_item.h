// How the planner names one task or event to the reminder services.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane_lib::commands::study::shared {

enum class ItemKind : std::uint8_t { Assignment, Event };

// The names a kind puts into SQL: the only table and column names the
// reminder statements are built from.
struct ItemKindNames {
  std::string_view text;             // "assignment", "event"
  std::string_view table;            // the item's own table
  std::string_view time_column;      // the item's time: due (may be NULL) or start
  std::string_view reminder_column;  // its key column in study_reminders
};

constexpr ItemKindNames item_kind_names(ItemKind kind) {
  switch (kind) {
    case ItemKind::Assignment: return {"assignment", "study_assignments", "due_at", "assignment_id"};
    case ItemKind::Event: break;
  }
  return {"event", "study_events", "starts_at", "event_id"};
}

struct PlanningItemRef {
  ItemKind kind = ItemKind::Assignment;
  std::string id;
  bool operator==(const PlanningItemRef&) const = default;
};

}  // namespace quorvane_lib::commands::study::shared
