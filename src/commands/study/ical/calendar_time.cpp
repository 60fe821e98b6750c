/*
 * Turns iCalendar date text into wall-clock values and millisecond instants, and expands a repeat
 * rule into its occurrences. Date properties, excluded dates and UNTIL share one reader, which
 * parses the text, attaches a zone and resolves the instant. Rule expansion starts from a start
 * date already read, walks forward one day at a time and charges each day and occurrence to a
 * budget the caller passes in. Excluded dates are gathered into sorted lists that an occurrence is
 * then tested against. Input that cannot be handled comes back as a refusal with its reason.
 */
#include "commands/study/ical/calendar_time.h"

#include <algorithm>
#include <array>

#include "commands/study/ical/ical.h"
#include "platform/timezone/timezone.h"

namespace quorvane_lib::commands::study::ical {

namespace tz = platform::timezone;
using std::chrono::days;
using std::chrono::hours;
using std::chrono::seconds;

namespace {

constexpr std::string_view kOutOfRange = "date outside the supported calendar range";
constexpr std::int64_t kMaxSeriesOccurrences = 10'000;
// 1000 years of 366 days, the limit on how far a single rule is walked.
constexpr std::int64_t kMaxSeriesCandidateDays = 366'000;
constexpr std::int64_t kMaxInterval = 100'000;
// Larger than any UTC offset a zone can have: a candidate whose wall-clock
// time is this far before UNTIL cannot be after it, so it need not be placed.
constexpr std::int64_t kOffsetBoundSeconds = 7 * 86'400;

enum class ZoneKind { Utc, Central, Floating, Unsupported };

// Names are matched exactly, including case. An empty zone means floating time, read in the local
// zone of the context.
ZoneKind zone_kind(std::string_view zone) {
  if (zone.empty()) return ZoneKind::Floating;
  if (zone == "UTC" || zone == "GMT" || zone == "Etc/UTC") return ZoneKind::Utc;
  // These names share the one rule in `central_offset`, so a zone belongs here only if it has
  // followed the same switches since 1996.
  for (std::string_view central :
       {"Europe/Paris", "Europe/Berlin", "Europe/Brussels", "Europe/Madrid", "Europe/Rome", "Europe/Zurich"}) {
    if (zone == central) return ZoneKind::Central;
  }
  return ZoneKind::Unsupported;
}

// From 1996 these zones end summer time on the last Sunday of October; earlier years ended it in
// September, which `central_offset` does not model.
constexpr date::local_days kCentralFirstDay{date::year{1996} / date::January / 1};

// Seconds since 1970-01-01 00:00 as read on the wall clock. A UTC instant needs the zone's offset
// subtracted.
std::int64_t wall_seconds(const CalendarDateValue& value) { return value.wall().time_since_epoch().count(); }

// The fields of "%Y%m%d" and "%Y%m%dT%H%M%S" as the date library reads them:
// a year of one to four digits after an optional sign, the other fields of
// one or two digits, and nothing left over.
class FieldScanner {
 public:
  explicit FieldScanner(std::string_view text) : text_(text) {}

  // Takes as many digits as it can, up to the limit, and succeeds with at least one. Callers ask
  // for at most four, so the int cannot overflow.
  bool number(unsigned max_digits, int& out) {
    unsigned count = 0;
    int value = 0;
    while (count < max_digits && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      ++count;
    }
    out = value;
    return count > 0;
  }
  // The sign is not counted among the four digits, so "-0044" gives the year -44.
  bool year(int& out) {
    bool negative = false;
    if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) {
      negative = text_[pos_] == '-';
      ++pos_;
    }
    if (!number(4, out)) return false;
    if (negative) out = -out;
    return true;
  }
  bool literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool done() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The fields are greedy: "2024115" reads as year 2024, month 11, day 5. Text may follow the day,
// so the caller decides whether anything can be left over.
std::optional<date::local_days> scan_date(FieldScanner& in) {
  int y = 0, m = 0, d = 0;
  if (!in.year(y) || !in.number(2, m) || !in.number(2, d)) return std::nullopt;
  const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)},
                                 date::day{static_cast<unsigned>(d)}};
  // Rejects days that do not exist, such as 30 February, before the conversion to a day count.
  if (!ymd.ok()) return std::nullopt;
  return date::local_days{ymd};
}

std::optional<CalendarDateValue> parse_date_text(std::string_view text) {
  FieldScanner in(text);
  auto day = scan_date(in);
  if (!day || !in.done()) return std::nullopt;
  // The zone stays empty here and is filled in by `read_date_text`; the time is midnight and the
  // last flag marks a date without a time.
  return CalendarDateValue{{}, *day, seconds{0}, true};
}

std::optional<CalendarDateValue> parse_date_time_text(std::string_view text) {
  FieldScanner in(text);
  auto day = scan_date(in);
  int h = 0, m = 0, s = 0;
  if (!day || !in.literal('T') || !in.number(2, h) || !in.number(2, m) || !in.number(2, s) || !in.done())
    return std::nullopt;
  // A leap second written as 60 is refused too.
  if (h > 23 || m > 59 || s > 59) return std::nullopt;
  // The time is kept as seconds after midnight: 14:30:00 becomes 52200.
  return CalendarDateValue{{}, *day, seconds{h * 3600 + m * 60 + s}, false};
}

// The central European offset in seconds: summer time from 03:00 (winter
// time's 02:00) on the last Sunday of March to 03:00 on the last Sunday of
// October. The skipped hour counts as winter time, the repeated one as summer
// time.
std::optional<std::int64_t> central_offset(const CalendarDateValue& value) {
  const date::year year = date::year_month_day{value.date}.year();
  if (!year.ok()) return std::nullopt;
  const date::local_days march{year / date::March / date::Sunday[date::last]};
  const date::local_days october{year / date::October / date::Sunday[date::last]};
  const seconds three{3 * 3600};
  // On 31 March 2024, 02:30 gets 3600 and lands on 01:30 UTC, which clocks show as 03:30. On 27
  // October 2024, 02:30 gets 7200 and lands on 00:30 UTC, the first of its two passes.
  const bool summer = (value.date > march && value.date < october) || (value.date == march && value.time >= three) ||
                      (value.date == october && value.time < three);
  return summer ? 7200 : 3600;
}

// March has 31 days, so a Sunday from the 25th on is the last one. The gap covers 02:00 up to but
// not including 03:00.
bool central_gap(const CalendarDateValue& value) {
  const date::year_month_day ymd{value.date};
  return date::weekday{value.date} == date::Sunday && ymd.month() == date::March && ymd.day() >= date::day{25} &&
         value.time >= hours{2} && value.time < hours{3};
}

// Floating: the offset in force, the earlier instant's in a repeated hour;
// in a skipped hour the offset of the first wall-clock time before it that
// exists, which moves the time forward by the gap.
Read<std::int64_t> floating_instant(const TimeContext& ctx, const CalendarDateValue& value) {
  const std::int64_t w = wall_seconds(value);
  const date::local_seconds wall = value.wall();
  // Tries the time itself, then goes back hour by hour until one exists. 48 hours is enough even
  // for a zone that skips a whole day.
  for (int back = 0; back <= 48; ++back) {
    const date::local_seconds tried = wall - hours{back};
    // Checked at each step, as going back could leave the range of days the zone lookup is given.
    if (tried < date::local_seconds{tz::kFirstDay}) return refuse(std::string(kOutOfRange));
    const tz::WallClockOffsets found = tz::wall_clock_offsets(ctx.local, tried);
    // The offset comes from the earlier time but is applied to the original one. With an offset of
    // +1 hour before a gap from 02:00 to 03:00, 02:30 becomes 01:30 UTC, shown as 03:30.
    if (found.count > 0) return (w - found.offsets[0].count()) * 1000;
  }
  return refuse("cannot resolve local timezone transition");
}

// The instant of a value, or none when it falls in a gap of its zone.
Read<std::optional<std::int64_t>> resolve_unless_gap(const TimeContext& ctx, const CalendarDateValue& value) {
  // An empty result means a gap and is not an error, so a rule can skip that occurrence.
  // `resolve_tzid_date` would instead shift the time forward.
  if (zone_kind(value.zone) == ZoneKind::Floating) {
    const tz::WallClockOffsets found = tz::wall_clock_offsets(ctx.local, value.wall());
    if (found.count == 0) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{(wall_seconds(value) - found.offsets[0].count()) * 1000};
  }
  // An unsupported zone is not reported as a gap, so it reaches the resolver and is refused there.
  if (falls_in_dst_gap(ctx, value)) return std::optional<std::int64_t>{};
  auto instant = resolve_tzid_date(ctx, value);
  if (!instant) return std::move(instant).error();
  return std::optional<std::int64_t>{*instant};
}

// DATE when `is_date`, else DATE-TIME without its trailing "Z"s; then
// resolved once.
Read<DateRead> read_date_text(const TimeContext& ctx, std::string_view text, bool is_date, std::string_view zone) {
  std::optional<CalendarDateValue> value;
  if (is_date) {
    value = parse_date_text(text);
    if (!value) return refuse("invalid DATE " + std::string(text));
  } else {
    std::string_view bare = text;
    while (bare.ends_with('Z')) bare.remove_suffix(1);
    value = parse_date_time_text(bare);
    if (!value) return refuse("invalid DATE-TIME " + std::string(text));
  }
  // The zone must be set before resolving, since it selects the offset. A date without a time
  // resolves at midnight in that zone.
  value->zone = zone;
  auto instant = resolve_tzid_date(ctx, *value);
  if (!instant) return std::move(instant).error();
  return DateRead{*value, *instant};
}

// "+" and digits; values past the bounds saturate.
std::optional<std::int64_t> unsigned_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The cap keeps the next multiplication far inside 64 bits. It lies above the limits for
    // INTERVAL and COUNT, so an oversized number is refused by the range check instead of wrapping
    // into a valid one.
    value = std::min<std::int64_t>(value * 10 + (c - '0'), 1'000'000'000);
  }
  return value;
}

// MO … SU as 0 … 6.
std::optional<unsigned> weekday_code(std::string_view text) {
  static constexpr std::array<std::string_view, 7> codes{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  for (unsigned i = 0; i < codes.size(); ++i)
    if (text == codes[i]) return i;
  return std::nullopt;
}

// Monday is 0 and Sunday 6, the same numbering as `weekday_code`, so both can index the same
// weekday mask.
unsigned weekday_index(date::local_days day) { return date::weekday{day}.iso_encoding() - 1; }

enum class Frequency { Daily, Weekly, Monthly, Yearly };

struct RuleParts {
  // These are views into the rule's text and are usable only while that text lives. An unset part
  // differs from an empty one: "COUNT=" is present and fails later as a number.
  std::optional<std::string_view> freq, interval, count, until, byday, wkst;
};

Read<RuleParts> split_rule(std::string_view value) {
  RuleParts parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = value.find(';', at);
    const std::string_view piece = value.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    const std::size_t eq = piece.find('=');
    // A piece without "=" is refused, and that includes the empty piece after a trailing
    // semicolon.
    if (eq == std::string_view::npos) return refuse("invalid RRULE");
    const std::string_view name = piece.substr(0, eq);
    std::optional<std::string_view>* slot = nullptr;
    if (name == "FREQ") slot = &parts.freq;
    else if (name == "INTERVAL") slot = &parts.interval;
    else if (name == "COUNT") slot = &parts.count;
    else if (name == "UNTIL") slot = &parts.until;
    else if (name == "BYDAY") slot = &parts.byday;
    else if (name == "WKST") slot = &parts.wkst;
    else return refuse("unsupported RRULE component " + std::string(name));
    // A repeated part is refused, as the second value would otherwise silently replace the first.
    if (*slot) return refuse("duplicate RRULE component");
    *slot = piece.substr(eq + 1);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return parts;
}

template <class T>
void sort_unique(std::vector<T>& list) {
  // std::unique removes only neighbouring duplicates, so the sort must come first; the binary
  // searches in `excludes` depend on the order as well.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace

Read<std::int64_t> resolve_tzid_date(const TimeContext& ctx, const CalendarDateValue& value) {
  switch (zone_kind(value.zone)) {
    case ZoneKind::Utc:
      return wall_seconds(value) * 1000;
    case ZoneKind::Central: {
      // Refused rather than resolved with a switch date that may not have applied in that year.
      if (value.date < kCentralFirstDay) return refuse("European TZID dates before 1996 are unsupported; export UTC");
      const auto offset = central_offset(value);
      if (!offset) return refuse("invalid DST year");
      return (wall_seconds(value) - *offset) * 1000;
    }
    case ZoneKind::Floating:
      return floating_instant(ctx, value);
    case ZoneKind::Unsupported:
      break;
  }
  return refuse("unsupported TZID " + std::string(value.zone) + "; export UTC or use the local timezone");
}

// Tells whether a wall-clock time is skipped in its zone. UTC has no gaps, and an unsupported zone
// answers false here because refusing it is the resolver's task.
bool falls_in_dst_gap(const TimeContext& ctx, const CalendarDateValue& value) {
  switch (zone_kind(value.zone)) {
    case ZoneKind::Floating:
      return tz::wall_clock_offsets(ctx.local, value.wall()).count == 0;
    case ZoneKind::Central:
      return central_gap(value);
    default:
      return false;
  }
}

// Moves the wall clock, not the instant: a day added across a clock change keeps the same time of
// day. The zone and the date flag are copied unchanged.
Read<CalendarDateValue> add_span(const CalendarDateValue& value, seconds span) {
  const auto first = date::local_seconds{tz::kFirstDay};
  const auto past_last = date::local_seconds{tz::kLastDay + days{1}};
  // Spans are differences of two values, or a day: far inside 64 bits.
  const date::local_seconds moved = value.wall() + span;
  if (moved < first || moved >= past_last) return refuse(std::string(kOutOfRange));
  CalendarDateValue out = value;
  // Floor, not truncation, so that times before 1970 land on the right day and the remainder stays
  // between 0 and 24 hours: 23:00 plus two hours gives the next day at 01:00.
  out.date = date::floor<days>(moved);
  out.time = moved - date::local_seconds{out.date};
  return out;
}

Read<DateRead> read_date_property(const TimeContext& ctx, const CalendarProperty& property) {
  // Eight characters are taken as a date even without VALUE=DATE, since that is the length of
  // YYYYMMDD.
  const bool is_date = property.param("VALUE") == std::optional<std::string_view>("DATE") || property.value.size() == 8;
  std::string_view zone;
  // A trailing "Z" wins over a TZID parameter. With neither, the zone stays empty and the time is
  // floating.
  if (property.value.ends_with('Z')) zone = "UTC";
  else if (auto tzid = property.param("TZID")) zone = *tzid;
  return read_date_text(ctx, property.value, is_date, zone);
}

// Whole-day occurrences are compared by calendar date and timed ones by instant, so an exclusion
// written in UTC also removes an occurrence given in a named zone.
bool ExdateSet::excludes(bool all_day, const Occurrence& occurrence) const {
  if (all_day) return std::binary_search(dates.begin(), dates.end(), occurrence.date);
  return std::binary_search(instants.begin(), instants.end(), occurrence.instant);
}

Read<ExdateSet> read_exdate_set(const TimeContext& ctx, const Properties& properties) {
  ExdateSet out;
  for (const CalendarProperty& property : properties) {
    if (property.name != "EXDATE") continue;
    const bool value_date = property.param("VALUE") == std::optional<std::string_view>("DATE");
    const auto tzid = property.param("TZID");
    std::string_view rest = property.value;
    // One property may hold several comma-separated dates. Each piece chooses its own zone and
    // form, and a single unreadable piece refuses the whole set.
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view piece = rest.substr(0, comma);
      const std::string_view zone = piece.ends_with('Z') ? std::string_view("UTC") : tzid.value_or(std::string_view());
      auto read = read_date_text(ctx, piece, value_date || piece.size() == 8, zone);
      if (!read) return std::move(read).error();
      // Both forms are stored because whether the event is a whole-day one is known only when
      // `excludes` is called.
      out.instants.push_back(read->instant);
      out.dates.push_back(read->value.date);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  sort_unique(out.instants);
  sort_unique(out.dates);
  return out;
}

// Expands a rule in three stages: the parts are split and checked, the weekday mask and the anchor
// week are worked out, and then the days from the start on are tested in turn. The walk ends at
// COUNT or UNTIL, one of which is required. Occurrences come out in day order.
Read<std::vector<Occurrence>> parse_rrule(const TimeContext& ctx, const CalendarDateValue& start,
                                          std::int64_t start_instant, const CalendarProperty* rrule,
                                          Budget& budget) {
  // The budget is the caller's and keeps its counts after this call, so one budget passed to
  // several calls limits their occurrences together.
  auto take_occurrence = [&budget]() -> std::optional<Refusal> {
    if (budget.occurrences >= kMaxCalendarOccurrences) return refuse("calendar exceeds 100000 occurrences");
    ++budget.occurrences;
    return std::nullopt;
  };
  // Without a rule the start is the single occurrence, and it is still charged to the budget.
  if (!rrule) {
    if (auto over = take_occurrence()) return std::move(*over);
    return std::vector<Occurrence>{{start.date, start_instant}};
  }

  auto parts_read = split_rule(rrule->value);
  if (!parts_read) return std::move(parts_read).error();
  const RuleParts& parts = *parts_read;

  if (!parts.freq) return refuse("RRULE requires FREQ");
  Frequency freq;
  if (*parts.freq == "DAILY") freq = Frequency::Daily;
  else if (*parts.freq == "WEEKLY") freq = Frequency::Weekly;
  else if (*parts.freq == "MONTHLY") freq = Frequency::Monthly;
  else if (*parts.freq == "YEARLY") freq = Frequency::Yearly;
  else return refuse("unsupported RRULE frequency " + std::string(*parts.freq));

  std::int64_t interval = 1;
  std::optional<std::int64_t> count;
  if (parts.interval) {
    auto n = unsigned_number(*parts.interval);
    if (!n) return refuse("invalid RRULE INTERVAL");
    interval = *n;
  }
  if (parts.count) {
    count = unsigned_number(*parts.count);
    if (!count) return refuse("invalid RRULE COUNT");
  }
  if (interval < 1 || interval > kMaxInterval || (count && (*count < 1 || *count > kMaxSeriesOccurrences)))
    return refuse("RRULE INTERVAL/COUNT out of bounds (maximum 10000 occurrences)");

  std::optional<std::int64_t> until;
  if (parts.until) {
    const std::string_view text = *parts.until;
    // Without a trailing "Z", UNTIL is read in the start's zone, so both ends of the series follow
    // the same clock.
    auto read = read_date_text(ctx, text, text.size() == 8, text.ends_with('Z') ? std::string_view("UTC") : start.zone);
    if (!read) return std::move(read).error();
    until = read->instant;
  }
  // Exactly one end is required: both together are refused, and a rule with neither would have no
  // end of its own.
  if (count && until) return refuse("RRULE cannot combine COUNT and UNTIL");
  if (!count && !until) return refuse("unbounded RRULE: export a calendar with COUNT or UNTIL");
  if (until && *until < start_instant) return refuse("RRULE UNTIL precedes DTSTART");

  const unsigned start_weekday = weekday_index(start.date);
  // One bit for each weekday, with Monday as bit 0: BYDAY=MO,WE gives 1 + 4 = 5. Without BYDAY, a
  // weekly rule repeats on the start's weekday.
  unsigned weekdays = 1u << start_weekday;
  if (parts.byday) {
    if (freq != Frequency::Weekly) return refuse("BYDAY is supported only with WEEKLY");
    weekdays = 0;
    std::string_view rest = *parts.byday;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view item = rest.substr(0, comma);
      auto code = weekday_code(item);
      if (!code) return refuse("unsupported BYDAY " + std::string(item));
      weekdays |= 1u << *code;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // Weeks start on Monday unless WKST says otherwise.
  unsigned week_start_day = 0;
  if (parts.wkst) {
    auto code = weekday_code(*parts.wkst);
    if (!code) return refuse("invalid WKST");
    week_start_day = *code;
  }
  // Ensures that the first day walked always matches the rule, as it also does for the other
  // frequencies.
  if (!(weekdays & (1u << start_weekday))) return refuse("RRULE BYDAY must include DTSTART weekday");

  // Days from the start back to the first day of its week: Wednesday (2) with WKST=SU (6) gives (2
  // + 7 - 6) % 7 = 3, which is the Sunday before.
  const std::int64_t back = (start_weekday + 7 - week_start_day) % 7;
  if (start.date - tz::kFirstDay < days{back}) return refuse(std::string(kOutOfRange));
  const date::local_days week_start = start.date - days{back};
  const date::year_month_day first{start.date};
  const int first_year = static_cast<int>(first.year());
  const unsigned first_month = static_cast<unsigned>(first.month());
  const date::day first_day = first.day();

  std::vector<Occurrence> out;
  CalendarDateValue candidate = start;
  unsigned weekday = start_weekday;
  std::int64_t since_start = 0;  // days
  for (std::int64_t walked = 0;;) {
    // Days that do not match are charged too, as this bounds the work of sparse rules such as a
    // yearly one with a large interval.
    if (++budget.candidate_days > kMaxCalendarCandidateDays) return refuse(std::string(kExpansionBoundText));
    bool matches = false;
    switch (freq) {
      case Frequency::Daily:
        matches = since_start % interval == 0;
        break;
      case Frequency::Weekly:
        // Weeks are counted from the start's own week, not from the start day. With a start on
        // Wednesday 3 January 2024, BYDAY=MO,WE and INTERVAL=2, Monday the 8th is in week 1 and
        // skipped, while Monday the 15th is in week 2 and matches.
        matches = (weekdays & (1u << weekday)) && ((candidate.date - week_start).count() / 7) % interval == 0;
        break;
      case Frequency::Monthly: {
        const date::year_month_day ymd{candidate.date};
        const std::int64_t months = (static_cast<int>(ymd.year()) - first_year) * std::int64_t{12} +
                                    static_cast<unsigned>(ymd.month()) - first_month;
        // Months without the start's day give no occurrence: a start on 31 January next matches on
        // 31 March, not at the end of February.
        matches = ymd.day() == first_day && months % interval == 0;
        break;
      }
      case Frequency::Yearly: {
        const date::year_month_day ymd{candidate.date};
        // A start on 29 February matches only in leap years.
        matches = ymd.day() == first_day && static_cast<unsigned>(ymd.month()) == first_month &&
                  (static_cast<int>(ymd.year()) - first_year) % interval == 0;
        break;
      }
    }

    std::optional<std::int64_t> placed;
    // Runs for days that do not match as well, so the walk stops on the first day past UNTIL
    // instead of going on to the next match.
    if (until && (wall_seconds(candidate) + kOffsetBoundSeconds) * 1000 > *until) {
      // A candidate that cannot be placed does not end the series.
      auto instant = resolve_tzid_date(ctx, candidate);
      if (instant) {
        if (*instant > *until) break;
        // Kept so that a matching day is not resolved a second time below.
        placed = *instant;
      }
    }
    if (matches) {
      std::optional<std::int64_t> instant;
      // A day placed by the UNTIL check may have been shifted out of a gap; it is then left
      // without an instant and skipped, just as `resolve_unless_gap` skips one further from UNTIL.
      if (placed && !falls_in_dst_gap(ctx, candidate)) {
        instant = placed;
      } else if (!placed) {
        auto resolved = resolve_unless_gap(ctx, candidate);
        if (!resolved) return std::move(resolved).error();
        instant = *resolved;
      }
      if (instant) {
        // Tested before adding, so exactly 10,000 occurrences are allowed and the next one is
        // refused. This matters for UNTIL, as COUNT is limited beforehand.
        if (static_cast<std::int64_t>(out.size()) == kMaxSeriesOccurrences)
          return refuse("RRULE exceeds 10000 occurrences");
        if (auto over = take_occurrence()) return std::move(*over);
        out.push_back({candidate.date, *instant});
        // COUNT counts the occurrences kept: one that falls in a gap is skipped without using it
        // up, and the series runs on until the number is reached.
        if (count && static_cast<std::int64_t>(out.size()) == *count) break;
      }
    }

    if (++walked == kMaxSeriesCandidateDays) return refuse("RRULE exceeds supported 1000-year expansion bound");
    // Checked before stepping, so the candidate never passes the last supported day.
    if (candidate.date >= tz::kLastDay) return refuse("recurrence date overflow");
    // The date, the weekday and the day count must advance together, since the matching above
    // relies on all three describing the same day.
    candidate.date += days{1};
    weekday = (weekday + 1) % 7;
    ++since_start;
  }
  return out;
}

}  // namespace quorvane_lib::commands::study::ical
