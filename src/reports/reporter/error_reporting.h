// The start of error reporting.
#pragma once

#include <filesystem>

#include "db/open.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::reports {

// Starts the error reporter with the stored consent; never fails the caller.
void init_error_reporting(const platform::shell::AppHandle& app, const std::filesystem::path& app_folder,
                          db::Database& database);

}  // namespace quorvane_lib::reports
