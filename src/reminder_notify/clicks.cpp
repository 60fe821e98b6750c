// What a click on a reminder notification opens, and the two commands.
#include "background/tray.h"
#include "diagnostics/log.h"
#include "json/json.h"
#include "reminder_notify/reminder_notify.h"

namespace quorvane_lib::reminder_notify {

// Turns a click on a reminder notification into something the interface can open. The registered
// listener hands the action and extra data to the click handler, which reads the target back from
// its JSON text, stores it in the shared `PendingOpen`, raises the main window and then emits the
// event. `take_reminder_open` empties that same slot, so both sides lock its mutex.
std::optional<OpenTarget> read_open_target(std::string_view json_text) {
  auto parsed = json::parse(json_text, {json::Input::Bytes});
  if (!parsed) return std::nullopt;
  auto target = json::read<OpenTarget>(*parsed);
  if (!target) return std::nullopt;
  return std::move(target).value();
}

std::string open_target_to_json(const OpenTarget& target) { return json::to_compact_string(target); }

std::string describe_open_target(const OpenTarget& target) {
  if (auto* item = std::get_if<ItemTarget>(&target)) {
    return "Item { workspace_id: " + item->workspace_id + ", item_kind: " + item->item_kind +
           ", item_id: " + item->item_id + ", at: " + (item->at ? std::to_string(*item->at) : "none") + " }";
  }
  const auto& dashboard = std::get<DashboardTarget>(target);
  return "Dashboard { workspace_id: " + dashboard.workspace_id.value_or("none") + " }";
}

std::optional<OpenTarget> click_target(std::string_view action, const std::optional<std::string>& target_json) {
  if (action != "tap" || !target_json) return std::nullopt;
  return read_open_target(*target_json);
}

void handle_notification_click(const platform::shell::AppHandle& app, const std::string& action,
                               const notifications::ExtraData& extra) {
  std::optional<std::string> stored;
  // A notification without a "target" entry leaves `stored` empty; `click_target` then gives none
  // and the click ends here, with no window raised.
  if (auto found = extra.find("target"); found != extra.end()) stored = found->second;
  auto target = click_target(action, stored);
  if (!target) return;
  diagnostics::log_backend_info("reminder notification clicked: " + describe_open_target(*target));
  // Stored before the window comes up and the event goes out, so an interface that asks in
  // response finds it. A second click before that replaces the first. The lock ends with this
  // block and isn't held while the window opens.
  if (auto pending = app->states.get<PendingOpen>()) {
    std::lock_guard lock(pending->mutex);
    pending->target = *target;
  }
  background::open_main_window(app);
  app->ops.emit(std::nullopt, kReminderOpenEvent, open_target_to_json(*target));
}

void listen_notification_clicks(const platform::shell::AppHandle& app) {
  auto platform = app->states.get<notifications::NotificationPlatform>();
  if (!platform) {
    diagnostics::log_backend_warning("cannot listen to notification clicks: the notification platform is not registered");
    return;
  }
  // The handler outlives this call, so it captures its own copy of `app`.
  auto listening = platform->listen([app](const std::string& action, const notifications::ExtraData& extra) {
    handle_notification_click(app, action, extra);
  });
  if (!listening) diagnostics::log_backend_warning("cannot listen to notification clicks: " + listening.error());
}

router::Answer send_test_notification(router::Call& call) {
  auto platform = call.app()->states.get<notifications::NotificationPlatform>();
  if (!platform) return CommandError::invalid("the notification platform is not registered");
  const notifications::Permission permission = platform->permission();
  diagnostics::log_backend_info(std::string("notification permission: ") + notifications::permission_name(permission));
  // Only a denial stops the test; with any other permission the notification is still tried.
  if (permission == notifications::Permission::Denied)
    return CommandError::invalid(translate("error.notifications_denied"));
  // The interface's language, whatever the reminder settings say.
  ReminderNotification test{std::nullopt, translate("notification.test_title"), translate("notification.test_body")};
  // `test` has no target, so it is shown without a "target" entry and a click on it opens nothing.
  auto shown = show_notification(*platform, test, current_ui_language());
  if (!shown) return CommandError::invalid(std::move(shown).error());
  return router::Answer::null();
}

router::Answer take_reminder_open(router::Call& call) {
  auto pending = call.state<PendingOpen>("pending");
  if (!pending) return std::move(pending).error();
  std::optional<OpenTarget> target;
  {
    std::lock_guard lock((*pending)->mutex);
    // Reading and clearing happen under one lock, so of two callers only one gets the target and
    // the other gets null.
    target = std::exchange((*pending)->target, std::nullopt);
  }
  if (!target) return router::Answer::null();
  return router::Answer::json(open_target_to_json(*target));
}

}  // namespace quorvane_lib::reminder_notify
