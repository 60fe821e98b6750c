// The dates of timetable classes: bounded by their term, following its A/B
// weeks, and the days off of the workspace that take classes away.
//
// Every day computation is on local dates of `zone`; commands pass
// `platform::timezone::local_zone()`.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/recurrence/recurrence.h"
#include "core/result.h"
#include "platform/timezone/timezone.h"

namespace quorvane_lib::commands::study::timetable {

using recurrence::Recurrence;

// Days off as instants: from the local midnight that begins the first day to
// the one that ends the last day (exclusive).
struct DayOffRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const DayOffRange&) const = default;
};

// What one class event takes of its entry and its term (a term with both dates).
struct ClassWeekRule {
  std::optional<std::string> week_parity;  // "A", "B", or none: every week
  std::int64_t term_starts_on = 0;
  std::int64_t term_ends_on = 0;
  std::int64_t week_a_offset = 0;  // 1: the term's first week is week B
  bool operator==(const ClassWeekRule&) const = default;
};

// A workspace's days off and class weeks, loaded once per request.
struct ClassWeekRules {
  // Merged and sorted: no two overlap or touch.
  std::vector<DayOffRange> day_off_ranges;
  // The Mondays of the weeks whose Monday to Friday are all off, ascending.
  std::vector<date::local_days> skipped_weeks;
  // By class event id.
  std::unordered_map<std::string, ClassWeekRule> rules;
  bool operator==(const ClassWeekRules&) const = default;
};

// Local midnight at the start of the instant's local date, `days` (0 or 1)
// later; none outside the calendar range.
std::optional<std::int64_t> day_boundary_ms(const date::time_zone* zone, std::int64_t instant, int days);

// Two queries: the workspace's days off, then its class events whose term
// has both dates.
Result<ClassWeekRules> load_day_off_and_class_week_rules(sqlite3* conn, const date::time_zone* zone,
                                                         std::string_view workspace_id);

// The occurrence starts of one event in the window, ascending. A weekly class
// with a rule starts on its term's first day at the event's local time, ends
// with the term, steps every week (its stored interval is ignored) and, for
// an A/B class, keeps only its own weeks outside the skipped ones. Every other
// event expands by its own rule. An event that cannot be placed gets nothing.
std::vector<std::int64_t> expand_occurrence_dates(const date::time_zone* zone, const ClassWeekRules& rules,
                                                  std::string_view event_id, std::int64_t series_start,
                                                  std::int64_t duration_ms, const Recurrence& rule,
                                                  std::int64_t from_ms, std::int64_t to_ms);

}  // namespace quorvane_lib::commands::study::timetable
