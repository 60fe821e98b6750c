// Desktop notifications: the permission state, showing a notification with
// extra data that stays in this process, and one listener for clicks.
//
// The platform is a table of operations, so that tests can put a fake in
// its place; `desktop_notifications` is the real one, a client of the
// desktop's notification service (org.freedesktop.Notifications on the
// session bus).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::platform::notifications {

enum class Permission : std::uint8_t { Granted, Denied, Prompt };
// "Granted", "Denied", "Prompt".
const char* permission_name(Permission permission);

// Text keys to JSON texts.
using ExtraData = std::map<std::string, std::string>;

struct Notification {
  std::string title;
  std::string body;
  // The label of the action that opens what the notification is about.
  std::string open_label;
  // Handed back with a click on this notification.
  ExtraData extra;
};

// A click: the action ("tap" for the notification itself) and the extra
// data of the notification clicked. Called on the platform's own thread.
using ClickListener = std::function<void(const std::string& action, const ExtraData& extra)>;

// The managed state of the notification platform.
struct NotificationPlatform {
  std::function<Permission()> permission;
  // The platform's error text on failure.
  std::function<Result<void, std::string>(const Notification& notification)> show;
  // Registers the one listener for clicks; the platform's error text when
  // clicks cannot be followed.
  std::function<Result<void, std::string>(ClickListener listener)> listen;
};

// The desktop's notification service. Nothing is asked of the bus before
// the first operation; no session bus is an error of each operation.
//
// - Permission is always granted.
// - `show` asks the service for its capabilities, then for a notification
//   from "Quorvane" that stays until dismissed, with the open action as its
//   default one; each call waits at most 5 s. The body has "&", "<" and ">"
//   written as entities when the service reads markup; the title never.
// - Extra data stays here, by notification id, until the service tells the
//   notification closed (the oldest go past 256).
// - A click counts only when it is the default action of a notification
//   this process showed, sent by the service's current owner.
std::shared_ptr<NotificationPlatform> desktop_notifications();

// `text` with "&", "<" and ">" as markup entities.
std::string escape_body_markup(std::string_view text);

}  // namespace quorvane_lib::platform::notifications
