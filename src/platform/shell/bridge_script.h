// The script injected into the top frame of every interface page.
#pragma once

#include <string>
#include <string_view>

namespace quorvane_lib::platform::shell {

// `window.__QUORVANE__` (invoke, listen, emit, emitTo, Channel, label,
// testHooks), the drag region, the link opener and the notification stand-in.
std::string bridge_script(std::string_view label, std::string_view key, bool test_hooks);

}  // namespace quorvane_lib::platform::shell
