#pragma once

#include "router/call.h"

namespace quorvane_lib::commands::language {

// Sync command `resolve_language`: the language a setting value would give
// now, "en" or "fr". Leaves the current language unchanged.
router::Answer resolve_language(router::Call& call);

}  // namespace quorvane_lib::commands::language
