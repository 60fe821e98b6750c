// The notices' texts, the notifier and the event `reminders-due`.
#include "reminder_notify/reminder_notify.h"

#include <array>
#include <cstdio>
#include <stdexcept>

#include "db/open.h"
#include "db/start.h"
#include "db/statement.h"
#include "diagnostics/log.h"
#include "json/json.h"
#include "vault/unicode.h"

namespace quorvane_lib::reminder_notify {

namespace tz = platform::timezone;
using commands::study::reminders::DueNotice;
using commands::study::reminders::MissedNotice;
using commands::study::reminders::PendingGrades;

namespace {

// Builds the text of reminder notices and delivers them. For each pass the notifier reads the
// settings once, turns every notice into a title, body and click target, shows it through the
// platform, and finally emits the whole list as one event. The builders depend only on their
// arguments: the zone, the notice and the settings. What the notifier keeps between passes is its
// seams and the permission, which a mutex guards.
constexpr std::size_t kLinesShown = 3;
// U+00B7 in UTF-8 with a space on each side; it joins the subject and the time, as in "Maths · Due
// 15:00".
constexpr const char* kMiddleDot = " \xC2\xB7 ";

// The catalogue text of `key` in `language`, the key itself when none has it.
std::string text_in(UiLanguage language, std::string_view key, Placeholders values = {}) {
  auto found = translate_with_fallback(ui_language_tag(language), key);
  return fill_placeholders(found ? *found : key, values);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    // The separator depends on `out`, not on the position: empty parts at the front add none,
    // while an empty part further on still gets one.
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string title_or_untitled(std::string_view title, UiLanguage language) {
  std::string_view trimmed = vault::trim(title);
  return trimmed.empty() ? text_in(language, "notification.untitled") : std::string(trimmed);
}

// Up to three lines, then "and N more" for the rest of `count`.
std::string listed(std::vector<std::string> lines, std::uint64_t count, UiLanguage language) {
  // `count` is the full total and `lines` at most the first three: a total of 5 with 3 lines adds
  // a text for 2 more. The test also keeps the unsigned subtraction from wrapping when the total
  // is the smaller one.
  if (count > lines.size()) {
    const std::string more = std::to_string(count - lines.size());
    lines.push_back(text_in(language, "notification.and_more", {{"count", more}}));
  }
  return join(lines, ", ");
}

// The time part of a due notice: "Due 15:00", "Starts Mon 3 Feb, 08:30".
std::optional<std::string> time_part(const date::time_zone* zone, const DueReminder& r,
                                     const NotificationSettings& settings) {
  if (!r.item_at) return std::nullopt;
  auto item = tz::to_local(zone, *r.item_at);
  auto fire = tz::to_local(zone, r.at);
  // A time that can't be converted only drops this part; the notice keeps its title and subject.
  if (!item || !fire) return std::nullopt;
  const std::string label = text_in(settings.language, r.item_kind == "event" ? "notification.starts" : "notification.due");
  const std::string time = format_reminder_time(*item, settings.twelve_hour);
  // Compares the item's local day with the day the reminder fires, not with the current day. A
  // reminder at 23:50 for an event at 00:10 therefore shows the date, though only 20 minutes lie
  // between them.
  if (date::floor<date::days>(*item) == date::floor<date::days>(*fire)) return label + ' ' + time;
  const std::string pattern = text_in(settings.language, "notification.date_format");
  return label + ' ' + format_reminder_date(*item, pattern) + ", " + time;
}

ReminderNotification due_notification(const date::time_zone* zone, const DueReminder& r,
                                      const NotificationSettings& settings) {
  std::vector<std::string> parts;
  if (r.subject && !vault::is_blank(*r.subject)) parts.push_back(*r.subject);
  if (auto when = time_part(zone, r, settings)) parts.push_back(std::move(*when));
  // The subject and the time are both optional; with neither, a general text keeps the body from
  // being empty.
  std::string body = parts.empty() ? text_in(settings.language, "notification.reminder") : join(parts, kMiddleDot);
  return {reminder_item_target(r), title_or_untitled(r.title, settings.language), std::move(body)};
}

ReminderNotification missed_notification(const MissedNotice& missed, const NotificationSettings& settings) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < missed.reminders.size() && i < kLinesShown; ++i)
    lines.push_back(title_or_untitled(missed.reminders[i].title, settings.language));
  // One workspace for all of them, the ones not listed included.
  std::optional<std::string> workspace;
  // Starts from the first reminder's workspace and is cleared at the first one that differs. Once
  // cleared it stays so, since an empty optional equals no id: w1, w1, w2 gives a dashboard
  // without a workspace, and so does an empty list.
  if (!missed.reminders.empty()) workspace = missed.reminders.front().workspace_id;
  for (const DueReminder& r : missed.reminders)
    if (r.workspace_id != workspace) workspace.reset();
  const std::string count = std::to_string(missed.count);
  return {DashboardTarget{workspace},
          text_in(settings.language, "notification.missed_title", {{"count", count}}),
          listed(std::move(lines), missed.count, settings.language)};
}

ReminderNotification pending_notification(const PendingGrades& pending, const NotificationSettings& settings) {
  // The smaller of the two sizes keeps the end iterator within `titles` when there are fewer than
  // three.
  std::vector<std::string> lines(pending.titles.begin(),
                                 pending.titles.begin() + std::min(pending.titles.size(), kLinesShown));
  const std::string count = std::to_string(pending.count);
  return {DashboardTarget{pending.workspace_id},
          text_in(settings.language, "notification.pending_grades_title", {{"count", count}}),
          listed(std::move(lines), pending.count, settings.language)};
}

// Keeps a missing row apart from a failed read: no row is a success holding an empty optional, so
// the caller can apply its default, while other errors are passed on.
Result<std::optional<std::string>> read_setting(sqlite3* conn, std::string_view key) {
  auto value = db::read_global_setting_value(conn, key);
  if (value) return std::optional<std::string>(std::move(value).value());
  if (db::is_no_row(value.error())) return std::optional<std::string>();
  return db::to_command_error(value.error());
}

}  // namespace

// --- texts ----------------------------------------------------------------------

std::string format_reminder_time(tz::LocalMs local, bool twelve_hour) {
  // `floor` rounds towards the past, so the rest is a time of day from 0:00 up to 24:00 even for
  // dates before 1970.
  const auto day = date::floor<date::days>(local);
  const date::hh_mm_ss<std::chrono::milliseconds> clock{local - day};
  const int hour = static_cast<int>(clock.hours().count());
  const int minute = static_cast<int>(clock.minutes().count());
  char text[16];
  if (!twelve_hour) {
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
  } else {
    // Hours 0 and 12 both read 12 on this clock: 0:05 becomes "12:05 AM", 12:05 "12:05 PM" and
    // 13:05 "1:05 PM".
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    std::snprintf(text, sizeof text, "%d:%02d %s", shown, minute, hour < 12 ? "AM" : "PM");
  }
  return text;
}

std::string format_reminder_date(tz::LocalMs local, std::string_view pattern) {
  static constexpr std::array<const char*, 7> kWeekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  const unsigned month = static_cast<unsigned>(ymd.month());
  const unsigned dom = static_cast<unsigned>(ymd.day());
  // `c_encoding` counts from Sunday as 0, which is why `kWeekdays` begins with "Sun".
  const unsigned weekday = date::weekday{day}.c_encoding();
  std::string out;
  // Each branch moves `i` past all but the last character of its placeholder, and the loop's own
  // step takes that one. For Monday 3 February, "%a %-d %b" gives "Mon 3 Feb" and "%d/%m" gives
  // "03/02".
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::string_view rest = pattern.substr(i);
    auto two = [](unsigned v) {
      char text[8];
      std::snprintf(text, sizeof text, "%02u", v);
      return std::string(text);
    };
    if (rest.starts_with("%-d")) {
      out += std::to_string(dom);
      i += 2;
    } else if (rest.starts_with("%a")) {
      out += kWeekdays[weekday];
      ++i;
    } else if (rest.starts_with("%b")) {
      // Months count from 1, the array from 0.
      out += kMonths[month - 1];
      ++i;
    } else if (rest.starts_with("%d")) {
      out += two(dom);
      ++i;
    } else if (rest.starts_with("%m")) {
      out += two(month);
      ++i;
    } else if (rest.starts_with("%%")) {
      // Both signs are consumed together, so "%%d" comes out as the text "%d" and not as a day.
      out += '%';
      ++i;
    } else {
      // Unknown placeholders and a lone "%" at the end are copied as they stand.
      out += pattern[i];
    }
  }
  return out;
}

ItemTarget reminder_item_target(const DueReminder& reminder) {
  // Passes on the item's own time, not `reminder.at`, the moment the reminder fires; it stays
  // empty for an item without a time.
  return {reminder.workspace_id, reminder.item_kind, reminder.item_id, reminder.item_at};
}

ReminderNotification build_reminder_notification(const date::time_zone* zone, const ReminderNotice& notice,
                                                 const NotificationSettings& settings) {
  if (auto* due = std::get_if<DueNotice>(&notice)) return due_notification(zone, due->reminder, settings);
  if (auto* missed = std::get_if<MissedNotice>(&notice)) return missed_notification(*missed, settings);
  // Reached once the other two kinds are ruled out. `std::get` throws for anything but
  // `PendingGrades`, so a new kind of notice needs its own branch above.
  return pending_notification(std::get<PendingGrades>(notice), settings);
}

Result<void, std::string> show_notification(notifications::NotificationPlatform& platform,
                                            const ReminderNotification& notification, UiLanguage language) {
  notifications::Notification shown{notification.title, notification.body,
                                    text_in(language, "notification.open"), {}};
  // The key must match the one `handle_notification_click` looks up. Without a target no entry is
  // added.
  if (notification.target) shown.extra.emplace("target", open_target_to_json(*notification.target));
  return platform.show(shown);
}

// --- settings -----------------------------------------------------------------

Result<NotificationSettings> load_notification_settings(sqlite3* conn, const EnvLookup& env) {
  NotificationSettings settings;
  auto system = read_setting(conn, "reminders.systemNotifications");
  if (!system) return std::move(system).error();
  // Only a stored "false" switches notifications off; a missing row or any other text leaves them
  // on.
  settings.system_notifications = *system != "false";
  auto clock = read_setting(conn, "timeFormat");
  if (!clock) return std::move(clock).error();
  // Needs exactly "12h"; a missing row or any other text means the 24-hour clock.
  settings.twelve_hour = *clock == "12h";
  auto language = db::read_language_setting(conn);
  if (!language) return std::move(language).error();
  settings.language = system_ui_language(*language, env);
  return settings;
}

NotificationSettings read_notification_settings(const platform::shell::AppHandle& app) {
  // The lambda gathers every failure, from a missing database to a failed read, into one result
  // with a single fallback below. `guard` lives inside it, so it is gone before the warning is
  // logged.
  auto loaded = [&]() -> Result<NotificationSettings> {
    auto database = app->states.get<db::Database>();
    if (!database) return CommandError::shell("the database is not registered");
    auto guard = db::lock_database(*database);
    if (!guard) return std::move(guard).error();
    return load_notification_settings(guard.value()->get());
  }();
  if (loaded) return *loaded;
  diagnostics::log_backend_warning("cannot read the notification settings: " + fmt_command_error(loaded.error()));
  NotificationSettings defaults;
  // The stored language couldn't be read, so the interface's current one stands in; the other
  // fields keep their initial values.
  defaults.language = current_ui_language();
  return defaults;
}

// --- the event ----------------------------------------------------------------

void emit_reminders_due(const platform::shell::AppHandle& app, const std::vector<ReminderNotice>& notices) {
  diagnostics::log_backend_info(std::string(kRemindersDueEvent) + ": " + std::to_string(notices.size()) +
                                " notification(s)");
  app->ops.emit(std::nullopt, kRemindersDueEvent, json::to_compact_string(notices));
}

// --- the notifier -------------------------------------------------------------

ReminderNotifier::ReminderNotifier(const platform::shell::AppHandle& app)
    : seams_{[app] { return read_notification_settings(app); },
             app->states.get<notifications::NotificationPlatform>(),
             [app](const std::vector<ReminderNotice>& notices) { emit_reminders_due(app, notices); },
             tz::local_zone()} {}

notifications::Permission ReminderNotifier::permission() {
  // Held while the platform is asked, so callers arriving together wait and share one answer. The
  // answer, a denial included, then stays for the life of this notifier.
  std::lock_guard lock(permission_mutex_);
  if (!permission_) {
    permission_ = seams_.platform->permission();
    diagnostics::log_backend_info(std::string("notification permission: ") +
                                  notifications::permission_name(*permission_));
  }
  return *permission_;
}

void ReminderNotifier::notify(std::vector<ReminderNotice> notices) {
  // Read anew on every call, so a changed setting applies from the next pass, while all notices of
  // one pass share the same language and clock.
  const NotificationSettings settings = seams_.read_settings();
  const std::string count = std::to_string(notices.size());
  if (!settings.system_notifications) {
    diagnostics::log_backend_info(count + " reminder notification(s) not shown: notifications are off");
  } else {
    // Registered when the program is built: without it nothing can go on.
    if (!seams_.platform) throw std::logic_error("the notification platform is not registered");
    // Asked only once notifications are known to be on; while they are off the platform isn't
    // queried at all.
    if (permission() == notifications::Permission::Denied) {
      diagnostics::log_backend_warning(count + " reminder notification(s) not shown: permission denied");
    } else {
      for (const ReminderNotice& notice : notices) {
        auto shown = show_notification(*seams_.platform,
                                       build_reminder_notification(seams_.zone, notice, settings), settings.language);
        // One failure is logged and the loop goes on, so the remaining notices still get their
        // turn.
        if (!shown) diagnostics::log_backend_warning("cannot show a reminder notification: " + shown.error());
      }
    }
  }
  // Runs after the switched-off, denied and shown cases alike, with the full list, including
  // notices the platform failed to show. Only an exception above skips it.
  seams_.emit(notices);
}

}  // namespace quorvane_lib::reminder_notify
