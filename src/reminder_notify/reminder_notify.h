// Reminder notices as desktop notifications and as the event
// `reminders-due`, what a click on one opens, and the commands of both.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/study/reminders/scan.h"
#include "core/i18n.h"
#include "core/result.h"
#include "json/record.h"
#include "platform/notifications/notifications.h"
#include "platform/shell/shell.h"
#include "platform/timezone/timezone.h"
#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::reminder_notify {

using commands::study::reminders::DueReminder;
using commands::study::reminders::ReminderNotice;
namespace notifications = platform::notifications;

inline constexpr const char* kRemindersDueEvent = "reminders-due";
inline constexpr const char* kReminderOpenEvent = "reminder-open";

// --- what a click opens ------------------------------------------------------

// One task or event; `at` is its time (the due time, the occurrence start).
struct ItemTarget {
  std::string workspace_id;
  std::string item_kind;
  std::string item_id;
  std::optional<std::int64_t> at;
  bool operator==(const ItemTarget&) const = default;
};
inline auto json_mapping(json::tag<ItemTarget>) {
  return json::struct_variant<ItemTarget>(
      "OpenTarget::Item", json::field("workspaceId", &ItemTarget::workspace_id),
      json::field("itemKind", &ItemTarget::item_kind), json::field("itemId", &ItemTarget::item_id),
      json::field("at", &ItemTarget::at));
}

// The dashboard, of that workspace when one is given.
struct DashboardTarget {
  std::optional<std::string> workspace_id;
  bool operator==(const DashboardTarget&) const = default;
};
inline auto json_mapping(json::tag<DashboardTarget>) {
  return json::struct_variant<DashboardTarget>("OpenTarget::Dashboard",
                                               json::field("workspaceId", &DashboardTarget::workspace_id));
}

// The JSON form of a target is the extra data of its notification, the
// payload of `reminder-open` and the answer of `take_reminder_open`.
using OpenTarget = std::variant<ItemTarget, DashboardTarget>;
inline auto json_mapping(json::tag<OpenTarget>) {
  return json::tagged<OpenTarget>("OpenTarget", "kind", json::tagged_case<ItemTarget>("item"),
                                  json::tagged_case<DashboardTarget>("dashboard"));
}

// A target from its JSON text: none for anything that does not read as one
// (a wrong kind, a missing or mistyped field); unknown keys are ignored.
std::optional<OpenTarget> read_open_target(std::string_view json_text);
std::string open_target_to_json(const OpenTarget& target);
// `Item { workspace_id: w, item_kind: event, item_id: e, at: 1738571400000 }`,
// `Dashboard { workspace_id: none }`: no quotes, which the log would scrub.
std::string describe_open_target(const OpenTarget& target);

// The target of the last click, until the interface takes it.
struct PendingOpen {
  std::mutex mutex;
  std::optional<OpenTarget> target;
};

// A target only for a plain click ("tap") on a notification whose "target"
// reads as one.
std::optional<OpenTarget> click_target(std::string_view action, const std::optional<std::string>& target_json);

// Keeps the click's target for the interface, brings the main window up and
// tells every window with `reminder-open`. Any thread.
void handle_notification_click(const platform::shell::AppHandle& app, const std::string& action,
                               const notifications::ExtraData& extra);

// Registers the click handler with the notification platform, once, at
// setup; a refusal is a warning and setup goes on.
void listen_notification_clicks(const platform::shell::AppHandle& app);

// --- texts --------------------------------------------------------------------

struct NotificationSettings {
  bool system_notifications = true;
  bool twelve_hour = false;
  UiLanguage language = UiLanguage::English;
  bool operator==(const NotificationSettings&) const = default;
};

// From the global settings; the language follows `language` and then the
// locale of `env`, as at start.
Result<NotificationSettings> load_notification_settings(sqlite3* conn,
                                                        const EnvLookup& env = process_environment());
// Locks the database for the reads; when they fail, a warning and the
// defaults (notifications on, 24-hour clock, the interface's language).
NotificationSettings read_notification_settings(const platform::shell::AppHandle& app);

struct ReminderNotification {
  std::optional<OpenTarget> target;
  std::string title;
  std::string body;
  bool operator==(const ReminderNotification&) const = default;
};

// "08:05", or "8:05 AM" on a 12-hour clock.
std::string format_reminder_time(platform::timezone::LocalMs local, bool twelve_hour);
// The date of `local` through a pattern of "%a" (weekday), "%-d" (day),
// "%b" (month), "%d" and "%m" (two digits) and "%%"; weekdays and months in
// English abbreviations whatever the language.
std::string format_reminder_date(platform::timezone::LocalMs local, std::string_view pattern);

ItemTarget reminder_item_target(const DueReminder& reminder);

// The title, body and target of one notice, local times in `zone`.
ReminderNotification build_reminder_notification(const date::time_zone* zone, const ReminderNotice& notice,
                                                 const NotificationSettings& settings);

// Shows one notification with its target in the extra data; the
// platform's text on failure.
Result<void, std::string> show_notification(notifications::NotificationPlatform& platform,
                                            const ReminderNotification& notification, UiLanguage language);

// Logs "reminders-due: N notification(s)" and sends the notices to every
// window.
void emit_reminders_due(const platform::shell::AppHandle& app, const std::vector<ReminderNotice>& notices);

// --- the notifier -------------------------------------------------------------

// Delivers the notices of each pass of one scheduler loop: a desktop
// notification each (unless switched off or refused), then always the
// event. The permission is asked once per notifier.
class ReminderNotifier {
 public:
  struct Seams {
    std::function<NotificationSettings()> read_settings;
    std::shared_ptr<notifications::NotificationPlatform> platform;
    std::function<void(const std::vector<ReminderNotice>&)> emit;
    const date::time_zone* zone = nullptr;
  };
  explicit ReminderNotifier(Seams seams) : seams_(std::move(seams)) {}
  // The program's own: the settings, the registered platform, the event,
  // the local zone.
  explicit ReminderNotifier(const platform::shell::AppHandle& app);

  // Never on the main thread, never under the database lock.
  void notify(std::vector<ReminderNotice> notices);

 private:
  notifications::Permission permission();

  Seams seams_;
  std::mutex permission_mutex_;
  std::optional<notifications::Permission> permission_;
};

// --- commands ------------------------------------------------------------------

router::Answer send_test_notification(router::Call& call);  // S
router::Answer take_reminder_open(router::Call& call);      // S

}  // namespace quorvane_lib::reminder_notify
