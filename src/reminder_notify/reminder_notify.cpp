#include "reminder_notify/reminder_notify.h"

#include "diagnostics/log.h"

namespace quorvane_lib::reminder_notify {

void listen_notification_clicks(const platform::shell::AppHandle&) {
  diagnostics::log_backend_info("listen_notification_clicks: not built yet");
}

}  // namespace quorvane_lib::reminder_notify
