// Opens addresses, files and folders with the desktop's default handler.
#pragma once

#include <string_view>

#include "lib/result.h"

namespace quorvane_lib::platform::opener {

// Hands `uri` to the handler registered for its scheme; a Shell error when
// none takes it.
Result<void> open_uri(std::string_view uri);

}  // namespace quorvane_lib::platform::opener
