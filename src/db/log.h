// Log lines of the database layer, target "backend". They go to the standard
// error stream here; this is the one place to point them at the program log.
#pragma once

#include <string_view>

namespace quorvane_lib::db {

void db_log_info(std::string_view message);
void db_log_warn(std::string_view message);

}  // namespace quorvane_lib::db
