// The refusal of a command's input, in the catalogue's words.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/i18n.h"

namespace quorvane_lib {

// CommandError::invalid with the text of `key` in the interface language,
// its placeholders filled from `values`.
CommandError refused(std::string_view key, Placeholders values = {});

}  // namespace quorvane_lib
