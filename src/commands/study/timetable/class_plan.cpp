/*
 * Works out when a class first meets, when its series ends and how many weeks lie between its
 * lessons. Hours come either from validate_class_hours or from periods joined by
 * collect_slot_minute_ranges, and plan_class_series is then called once for each block of time.
 * Days are counted on local dates and turned into instants only at the end, so a clock change
 * inside the term does not move a lesson's local hour. Input that cannot be planned comes back as
 * a refusal.
 */
#include "commands/study/timetable/class_plan.h"

#include "commands/recurrence/expand.h"
#include "core/i18n.h"
#include "core/refusal.h"

namespace quorvane_lib::commands::study::timetable {

namespace tz = platform::timezone;

namespace {

CommandError out_of_range() { return refused("error.date_out_of_range"); }

// 0 = Monday … 6 = Sunday.
unsigned weekday_number(date::local_days day) { return date::weekday{day}.iso_encoding() - 1; }

}  // namespace

Result<ClassHours> validate_class_hours(std::optional<std::int64_t> start_minute,
                                        std::optional<std::int64_t> end_minute) {
  if (!start_minute && !end_minute) return ClassHours{};
  if (!start_minute || !end_minute) return refused("error.class_own_hours");
  // A class stays within one day: 1380 to 1440 passes, while 1380 to 30 is refused because the
  // start is not below the end.
  if (*start_minute < 0 || *start_minute >= *end_minute || *end_minute > 1440) return refused("error.class_hours");
  return ClassHours{SlotMinuteRange{*start_minute, *end_minute}};
}

// Periods 480–525, 525–570 and 580–625 give 480–570 and 580–625. Only an exact match of end and
// start joins two periods, so an overlapping one starts its own block.
std::vector<SlotMinuteRange> collect_slot_minute_ranges(const std::vector<SlotMinuteRange>& slots) {
  std::vector<SlotMinuteRange> ranges;
  for (const SlotMinuteRange& slot : slots) {
    if (!ranges.empty() && ranges.back().end_minute == slot.start_minute) {
      ranges.back().end_minute = slot.end_minute;
    } else {
      ranges.push_back(slot);
    }
  }
  return ranges;
}

Result<date::local_days> local_date_of_instant(const date::time_zone* zone, std::int64_t instant) {
  auto local = tz::to_local(zone, instant);
  if (!local) return out_of_range();
  return date::floor<date::days>(*local);
}

Result<std::int64_t> local_minute_to_epoch_ms(const date::time_zone* zone, date::local_days day, std::int64_t minute) {
  if (minute < 0 || minute > 1440) return out_of_range();
  // 1440 is 00:00 of the next date, which must itself be placeable.
  if (minute == 1440) {
    // Tested before the step, so the date never passes the last day of the calendar.
    if (day >= tz::kLastDay) return out_of_range();
    day += date::days{1};
    minute = 0;
  }
  auto instant = recurrence::local_datetime_to_epoch_ms(zone, day, std::chrono::minutes{minute});
  if (!instant) return out_of_range();
  return *instant;
}

Result<PlannedSeries> plan_class_series(const date::time_zone* zone, std::int64_t term_starts_on,
                                        std::int64_t term_ends_on, std::uint8_t weekday, SlotMinuteRange range,
                                        const std::optional<std::string>& week_parity, std::int64_t week_a_offset) {
  QV_ASSIGN_OR_RETURN(auto first_day, local_date_of_instant(zone, term_starts_on));
  QV_ASSIGN_OR_RETURN(auto last_day, local_date_of_instant(zone, term_ends_on));

  const unsigned w0 = weekday_number(first_day);
  // Days from the term's first day to the class's weekday, 0 to 6. A term that starts on a
  // Wednesday (w0 = 2) and a Monday class (0) give (0 + 7 - 2) % 7 = 5.
  const unsigned k = (weekday + 7 - w0 % 7) % 7;
  date::local_days day = first_day + date::days{k};
  if (week_parity) {
    // Whether that day lies in the week after the first day's Monday-to-Sunday week.
    const std::int64_t n = w0 + k <= 6 ? 0 : 1;
    // In that example 2 + 5 = 7 is above 6, so n is 1: with offset 0 the Monday lies in week B,
    // and a class of week A starts seven days later.
    const bool week_a = (week_a_offset + n) % 2 == 0;
    if (week_a != (*week_parity == "A")) day += date::days{7};
  }
  // The last day itself still counts. A week letter can push the day past the end although the
  // weekday does occur in the term, hence the separate messages.
  if (day > last_day) {
    const std::string name = weekday_label(weekday);
    if (!week_parity) return refused("error.term_has_no_weekday", {{"weekday", name}});
    if (*week_parity == "A") return refused("error.term_has_no_weekday_week_a", {{"weekday", name}});
    return refused("error.term_has_no_weekday_week_b", {{"weekday", name}});
  }

  PlannedSeries series;
  QV_ASSIGN_OR_RETURN(auto start, local_minute_to_epoch_ms(zone, day, range.start_minute));
  QV_ASSIGN_OR_RETURN(auto end, local_minute_to_epoch_ms(zone, day, range.end_minute));
  if (last_day >= tz::kLastDay) return out_of_range();
  // Taken from the next local midnight and not by adding 24 hours, so the bound also holds on a
  // day of 23 or 25 hours.
  QV_ASSIGN_OR_RETURN(auto after_last, local_minute_to_epoch_ms(zone, last_day + date::days{1}, 0));
  series.first_start = start;
  series.first_end = end;
  series.until = after_last - 1;
  series.interval = week_parity ? 2 : 1;
  return series;
}

std::string weekday_label(std::uint8_t weekday) {
  static constexpr std::string_view keys[] = {"date.weekday.monday",   "date.weekday.tuesday", "date.weekday.wednesday",
                                              "date.weekday.thursday", "date.weekday.friday",  "date.weekday.saturday",
                                              "date.weekday.sunday"};
  // Larger values are held at the last key, so the index stays inside the table.
  return translate(keys[weekday < 6 ? weekday : 6]);
}

}  // namespace quorvane_lib::commands::study::timetable
