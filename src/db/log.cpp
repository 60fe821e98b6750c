/*
 * Builds each log line whole in memory, level first and newline last, and hands it to the standard
 * error stream in one call.
 */
#include "db/log.h"

#include <cstdio>
#include <string>

namespace quorvane_lib::db {

namespace {

void write_line(const char* level, std::string_view message) {
  std::string line = std::string(level) + " backend: ";
  line.append(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void db_log_info(std::string_view message) { write_line("INFO", message); }
void db_log_warn(std::string_view message) { write_line("WARN", message); }

}  // namespace quorvane_lib::db
