// The filter every error event passes before it is stored: without consent
// only bug reports go on, and nothing leaves with a home folder, a quoted
// text or a path in it.
#pragma once

#include <optional>

#include "reports/client/event.h"

namespace quorvane_lib::reports {

// Tag `kind` is exactly "bug-report".
bool is_bug_report(const client::Event& event);

// None drops the event. Clears the server name and the user, then scrubs:
// the message (a bug report's only of its home folder), the tag `action`,
// text values of `extra`, exception values and frame file names (all but
// the file's own name).
std::optional<client::Event> filter_report_event(client::Event event);

}  // namespace quorvane_lib::reports
