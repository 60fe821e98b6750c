// The reminder scan over every workspace, the notices one pass gives, and
// the daily reminder of exams without a grade. Everything here runs on a
// connection the caller has locked.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "json/record.h"
#include "platform/timezone/timezone.h"

namespace quorvane_lib::commands::study::reminders {

// A fire time further back than this is never reported.
inline constexpr std::int64_t kLatenessBoundMs = 86'400'000;
// Reported at most this late, a reminder is "due"; later, "missed".
inline constexpr std::int64_t kOnTimeWindowMs = 300'000;
// Events are loaded this far past now, plus the largest delay in use.
inline constexpr std::int64_t kEventHorizonMs = 172'800'000;

// One reminder a pass reported.
struct DueReminder {
  std::string reminder_id;
  std::string workspace_id;
  std::string item_kind;  // "assignment" or "event"
  // The task, or the event of the occurrence (a series' own id for its
  // occurrences, an exception's for the exception).
  std::string item_id;
  std::string title;
  std::optional<std::string> subject;
  std::optional<std::int64_t> item_at;  // the due time or the occurrence start
  std::int64_t at = 0;                  // the fire time reported
  bool operator==(const DueReminder&) const = default;
};
inline auto json_mapping(json::tag<DueReminder>) {
  return json::record<DueReminder>(
      "DueReminder", json::field("reminderId", &DueReminder::reminder_id),
      json::field("workspaceId", &DueReminder::workspace_id), json::field("itemKind", &DueReminder::item_kind),
      json::field("itemId", &DueReminder::item_id), json::field("title", &DueReminder::title),
      json::field("subject", &DueReminder::subject), json::field("itemAt", &DueReminder::item_at),
      json::field("at", &DueReminder::at));
}

// Exams that took place and have no grade yet.
struct PendingGrades {
  std::uint64_t count = 0;
  std::vector<std::string> titles;
  // The workspace of all of them; none when they lie in several.
  std::optional<std::string> workspace_id;
  bool operator==(const PendingGrades&) const = default;
};
// Its key stays in snake case: the interface reads it so.
inline auto json_mapping(json::tag<PendingGrades>) {
  return json::struct_variant<PendingGrades>("ReminderNotice::PendingGrades",
                                             json::field("count", &PendingGrades::count),
                                             json::field("titles", &PendingGrades::titles),
                                             json::field("workspace_id", &PendingGrades::workspace_id));
}

struct DueNotice {
  DueReminder reminder;
  bool operator==(const DueNotice&) const = default;
};
inline auto json_mapping(json::tag<DueNotice>) {
  return json::struct_variant<DueNotice>("ReminderNotice::Due", json::field("reminder", &DueNotice::reminder));
}

// Reminders that fired late, shown together.
struct MissedNotice {
  std::uint64_t count = 0;
  std::vector<DueReminder> reminders;
  bool operator==(const MissedNotice&) const = default;
};
inline auto json_mapping(json::tag<MissedNotice>) {
  return json::struct_variant<MissedNotice>("ReminderNotice::Missed", json::field("count", &MissedNotice::count),
                                            json::field("reminders", &MissedNotice::reminders));
}

// One entry of what a pass hands to the notifier, and the payload of the
// event `reminders-due` (a list of them).
using ReminderNotice = std::variant<DueNotice, MissedNotice, PendingGrades>;
inline auto json_mapping(json::tag<ReminderNotice>) {
  return json::tagged<ReminderNotice>("ReminderNotice", "kind", json::tagged_case<DueNotice>("due"),
                                      json::tagged_case<MissedNotice>("missed"),
                                      json::tagged_case<PendingGrades>("pendingGrades"));
}

// Every workspace in id order: the open tasks' reminders (a task under a
// finished one, or in a deleted subject, stays silent) and the reminders of
// the event occurrences still to start, due at `now`, not reported yet for
// their fire time and at most a day late. They are marked as reported in one
// transaction (none is opened when nothing is due), and come back by fire
// time, then id; a reminder another pass reported meanwhile is left out.
Result<std::vector<DueReminder>> scan_workspace_reminders(sqlite3* conn, const date::time_zone* zone,
                                                          std::int64_t now);

// The notices of a pass, in order: the late reminders first (one "due"
// notice for a single one, else one "missed" notice for all), then one "due"
// notice per reminder on time.
std::vector<ReminderNotice> build_reminder_notices(const std::vector<DueReminder>& due, std::int64_t now);

// Once a local day (of `zone`), unless switched off: the exams waiting for
// a grade, across the workspaces. A day with such exams is remembered before
// they are given; a day without keeps the check open for the next pass.
Result<std::optional<PendingGrades>> check_pending_grade_reminder(sqlite3* conn, const date::time_zone* zone,
                                                                  std::int64_t now);

}  // namespace quorvane_lib::commands::study::reminders
