// The start of error reporting.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "db/open.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::reports {

// Reads the consent and the service address, sets up the client with the
// report store in `app_folder`/reports and starts the upload task; never
// fails the caller.
void init_error_reporting(const platform::shell::AppHandle& app, const std::filesystem::path& app_folder,
                          db::Database& database);

// The settings `errorReports.enabled` and `errorReports.dsn` as the start
// reads them: consent is off only for exactly "false", or when the read
// failed; the address is the shipped one when the row is absent.
struct StoredReportSettings {
  bool consent = false;
  bool withdrawn = false;  // the row was read and is exactly "false"
  std::string dsn;
};
StoredReportSettings read_report_settings(db::Database& database);

// Consent as `set_setting` writes it. Turned off, the running store also
// deletes at once what it keeps that is not a bug report.
void apply_report_consent(bool on);

// "preview" for a version that says so, else "production".
std::string report_environment(std::string_view version);

}  // namespace quorvane_lib::reports
