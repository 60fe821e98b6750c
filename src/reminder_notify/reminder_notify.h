// Clicks on reminder notifications.
#pragma once

#include "platform/shell/shell.h"

namespace quorvane_lib::reminder_notify {

void listen_notification_clicks(const platform::shell::AppHandle& app);

}  // namespace quorvane_lib::reminder_notify
