// The user's consent to error reports: one process-wide flag, off until the
// reporter has read the setting at start, then following `set_setting`.
#pragma once

namespace quorvane_lib::reports {

// Read without a lock, from any thread.
bool report_consent() noexcept;
void set_report_consent(bool on) noexcept;

}  // namespace quorvane_lib::reports
