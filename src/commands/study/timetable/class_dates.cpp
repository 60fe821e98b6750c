#include "commands/study/timetable/class_dates.h"

#include <algorithm>
#include <tuple>

#include "commands/recurrence/expand.h"
#include "db/statement.h"

namespace quorvane_lib::commands::study::timetable {

namespace tz = platform::timezone;
using std::chrono::milliseconds;

namespace {

std::optional<date::local_days> local_date_of(const date::time_zone* zone, std::int64_t instant) {
  auto local = tz::to_local(zone, instant);
  if (!local) return std::nullopt;
  return date::floor<date::days>(*local);
}

// 0 = Monday … 6 = Sunday.
unsigned weekday_number(date::local_days day) { return date::weekday{day}.iso_encoding() - 1; }

date::local_days monday_of(date::local_days day) { return day - date::days{weekday_number(day)}; }

std::optional<std::int64_t> midnight(const date::time_zone* zone, date::local_days day) {
  return recurrence::local_datetime_to_epoch_ms(zone, day, milliseconds{0});
}

std::vector<DayOffRange> merge_ranges(std::vector<DayOffRange> candidates) {
  std::sort(candidates.begin(), candidates.end(),
            [](const DayOffRange& a, const DayOffRange& b) { return std::tie(a.start, a.end) < std::tie(b.start, b.end); });
  std::vector<DayOffRange> merged;
  for (const DayOffRange& range : candidates) {
    // Touching ranges (one ends at the midnight the next begins) merge too.
    if (!merged.empty() && range.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

// The weeks whose Monday 00:00 to Saturday 00:00 lies in one range.
std::vector<date::local_days> skipped_weeks_of(const date::time_zone* zone, const std::vector<DayOffRange>& ranges) {
  std::vector<date::local_days> weeks;
  for (const DayOffRange& range : ranges) {
    auto first = local_date_of(zone, range.start);
    if (!first) continue;
    for (date::local_days week = monday_of(*first);; week += date::days{7}) {
      auto monday = midnight(zone, week);
      auto saturday = midnight(zone, week + date::days{5});
      if (!monday || !saturday || *saturday > range.end) break;
      if (*monday >= range.start) weeks.push_back(week);
    }
  }
  return weeks;
}

// Keeps the starts that fall in the class's own weeks: none in a skipped
// week, and the week number's parity (weeks counted from the term's first
// Monday, skipped ones left out, plus the term's offset) matching the class.
void filter_class_weeks(const date::time_zone* zone, const ClassWeekRules& rules, const ClassWeekRule& rule,
                        date::local_days term_monday, std::vector<std::int64_t>& starts) {
  if (!rule.week_parity) return;
  const bool week_a = *rule.week_parity == "A";
  const auto& skipped = rules.skipped_weeks;
  const auto skipped_before_term = std::lower_bound(skipped.begin(), skipped.end(), term_monday) - skipped.begin();
  std::erase_if(starts, [&](std::int64_t start) {
    auto day = local_date_of(zone, start);
    if (!day) return true;
    const date::local_days week = monday_of(*day);
    auto at = std::lower_bound(skipped.begin(), skipped.end(), week);
    if (at != skipped.end() && *at == week) return true;
    // Counted between local dates: clock changes and new years do not shift it.
    const std::int64_t weeks = (week - term_monday).count() / 7;
    const std::int64_t n = weeks - ((at - skipped.begin()) - skipped_before_term) + rule.week_a_offset;
    const bool even = n % 2 == 0;
    return even != week_a;
  });
}

}  // namespace

std::optional<std::int64_t> day_boundary_ms(const date::time_zone* zone, std::int64_t instant, int days) {
  auto day = local_date_of(zone, instant);
  if (!day) return std::nullopt;
  return midnight(zone, *day + date::days{days});
}

Result<ClassWeekRules> load_day_off_and_class_week_rules(sqlite3* conn, const date::time_zone* zone,
                                                         std::string_view workspace_id) {
  auto days_off = db::query_rows_sql(conn, "SELECT starts_on, ends_on FROM study_days_off WHERE workspace_id = ?1",
                                     db::OneText{workspace_id}, db::read_columns<db::IntColumn, db::IntColumn>);
  if (!days_off) return db::to_command_error(days_off.error());
  std::vector<DayOffRange> candidates;
  candidates.reserve(days_off->size());
  for (const auto& [starts_on, ends_on] : *days_off) {
    auto start = day_boundary_ms(zone, starts_on, 0);
    auto end = day_boundary_ms(zone, ends_on, 1);
    if (start && end) candidates.push_back({*start, *end});
  }
  ClassWeekRules out;
  out.day_off_ranges = merge_ranges(std::move(candidates));
  out.skipped_weeks = skipped_weeks_of(zone, out.day_off_ranges);

  // From the class links (CROSS JOIN keeps them the outer loop), not from
  // the workspace's events: those are every event it ever had.
  auto classes = db::query_rows_sql(
      conn,
      "SELECT e.id, t.starts_on, t.ends_on, en.week_parity, t.week_a_offset FROM study_timetable_entry_events pe "
      "CROSS JOIN study_events e ON e.id = pe.event_id "
      "JOIN study_timetable_entries en ON en.id = pe.entry_id JOIN study_terms t ON t.id = en.term_id "
      "WHERE e.workspace_id = ?1 AND e.event_type = 'lecture' AND t.starts_on IS NOT NULL AND t.ends_on IS NOT NULL",
      db::OneText{workspace_id},
      db::read_columns<db::TextColumn, db::IntColumn, db::IntColumn, db::OptTextColumn, db::IntColumn>);
  if (!classes) return db::to_command_error(classes.error());
  out.rules.reserve(classes->size());
  for (auto& [id, starts_on, ends_on, parity, offset] : *classes) {
    out.rules.emplace(std::move(id), ClassWeekRule{std::move(parity), starts_on, ends_on, offset});
  }
  return out;
}

std::vector<std::int64_t> expand_occurrence_dates(const date::time_zone* zone, const ClassWeekRules& rules,
                                                  std::string_view event_id, std::int64_t series_start,
                                                  std::int64_t duration_ms, const Recurrence& rule,
                                                  std::int64_t from_ms, std::int64_t to_ms) {
  auto found = rules.rules.empty() ? rules.rules.end() : rules.rules.find(std::string(event_id));
  if (found == rules.rules.end() || rule.freq != "weekly") {
    return recurrence::expand_recurrence(zone, series_start, duration_ms, rule, from_ms, to_ms);
  }
  const ClassWeekRule& class_rule = found->second;

  auto local_start = tz::to_local(zone, series_start);
  if (!local_start) return {};
  const date::local_days own_day = date::floor<date::days>(*local_start);
  const milliseconds time_of_day = *local_start - own_day;
  auto term_first = local_date_of(zone, class_rule.term_starts_on);
  if (!term_first) return {};
  const date::local_days term_monday = monday_of(*term_first);
  // The class series begins on the term's first day, whatever its own start.
  auto start = recurrence::local_datetime_to_epoch_ms(zone, *term_first, time_of_day);
  if (!start) return {};

  Recurrence bounded = rule;
  // Weekdays above 6 count for nothing, so a stored list of only those is
  // empty too. The start moved: its weekday no longer stands for an empty list.
  std::erase_if(bounded.weekdays, [](std::uint8_t day) { return day > 6; });
  if (bounded.weekdays.empty()) bounded.weekdays.push_back(static_cast<std::uint8_t>(weekday_number(own_day)));
  bounded.interval = 1;
  if (bounded.until) {
    auto term_last = local_date_of(zone, class_rule.term_ends_on);
    auto bound = term_last ? midnight(zone, *term_last + date::days{1}) : std::nullopt;
    if (bound) bounded.until = std::min(*bounded.until, *bound - 1);
  }
  std::vector<std::int64_t> starts =
      recurrence::expand_recurrence(zone, *start, duration_ms, bounded, from_ms, to_ms);
  filter_class_weeks(zone, rules, class_rule, term_monday, starts);
  return starts;
}

}  // namespace quorvane_lib::commands::study::timetable
