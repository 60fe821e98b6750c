// The system opener: files, folders and web addresses go to the user's
// default application, through GIO.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::platform::opener {

// Opens a file or folder (as a file:// address). The error is of kind shell
// and carries the system's own text.
Result<void> open_path(const std::filesystem::path& path);
// Opens an address with the default handler of its scheme.
Result<void> open_uri(std::string_view uri);

}  // namespace quorvane_lib::platform::opener
