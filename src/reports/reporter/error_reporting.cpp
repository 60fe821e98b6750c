#include "reports/reporter/error_reporting.h"

#include "db/settings.h"
#include "diagnostics/log.h"
#include "platform/runtime/runtime.h"
#include "reports/client/client.h"
#include "reports/consent.h"
#include "reports/event_filter.h"
#include "reports/store/store.h"
#include "reports/store/upload.h"

namespace quorvane_lib::reports {

namespace {

constexpr const char* kShippedDsn = QUORVANE_REPORTS_DSN;

}  // namespace

std::string report_environment(std::string_view version) {
  return version.find("preview") != std::string_view::npos ? "preview" : "production";
}

StoredReportSettings read_report_settings(db::Database& database) {
  StoredReportSettings out;
  out.dsn = kShippedDsn;
  auto guard = db::lock_database(database);
  if (!guard) return out;
  sqlite3* handle = guard.value()->get();
  // A read that fails leaves consent off until a good read or a new value.
  if (auto enabled = db::read_global_setting(handle, "errorReports.enabled")) {
    out.withdrawn = enabled.value() && *enabled.value() == "false";
    out.consent = !out.withdrawn;
  }
  if (auto dsn = db::read_global_setting(handle, "errorReports.dsn"); dsn && dsn.value()) out.dsn = *dsn.value();
  return out;
}

void apply_report_consent(bool on) {
  set_report_consent(on);
  if (on) return;
  auto reporting = client::current_client();
  if (!reporting) return;
  if (auto store = std::dynamic_pointer_cast<store::ReportStore>(reporting->options().transport))
    store::drop_unconsented_envelopes(*store);
}

void init_error_reporting(const platform::shell::AppHandle& app, const std::filesystem::path& app_folder,
                          db::Database& database) {
  StoredReportSettings settings = read_report_settings(database);
  set_report_consent(settings.consent);
  auto store = std::make_shared<store::ReportStore>(app_folder / "reports");
  auto runtime = app->states.get<platform::runtime::Runtime>();
  // What was kept before the user turned reports off goes, off the start's
  // thread, whether or not this build reports at all. A failed read of the
  // setting deletes nothing.
  if (settings.withdrawn && runtime) {
    auto dropped = runtime->spawn_blocking([store] { store::drop_unconsented_envelopes(*store); });
    (void)dropped;
  }
  if (settings.dsn.empty()) return;  // reports are off in this build or by choice
  auto dsn = client::parse_dsn(settings.dsn);
  if (!dsn) {
    diagnostics::write_log_line(LogLevel::Warn, "backend", "cannot use the error-report address: " + dsn.error());
    return;
  }

  const std::string version = QUORVANE_VERSION;
  client::ClientOptions options;
  options.dsn = dsn.value();
  options.release = "quorvane@" + version;
  options.environment = report_environment(version);
  options.server_name = "";
  options.max_breadcrumbs = 100;
  options.before_send = &filter_report_event;
  options.transport = store;
  auto reporting = std::make_shared<client::Client>(std::move(options));
  app->states.manage(reporting);
  client::bind_client(reporting);

  if (runtime)
    runtime->spawn_detached(store::send_report_envelope(*runtime, dsn.value(), version, store));
}

}  // namespace quorvane_lib::reports
