#include "reports/store/upload.h"

#include <unistd.h>

#include "core/read_file.h"
#include "diagnostics/log.h"
#include "platform/http/http.h"
#include "reports/consent.h"

namespace quorvane_lib::reports::store {

namespace fs = std::filesystem;
namespace http = platform::http;

namespace {

// Upload lines are debug lines: an upload failing while offline is normal,
// and a warning would be a report of its own.
void trace(const fs::path& file, std::string_view what) {
  diagnostics::log_debug_line("reports", file.filename().string() + ": " + std::string(what));
}

bool answered_for_good(long status) { return (status >= 200 && status <= 299) || (status >= 400 && status <= 499 && status != 429); }

}  // namespace

UploadTarget upload_target(const client::Dsn& dsn, std::string_view version) {
  return {client::envelope_endpoint(dsn), client::auth_header(dsn, "quorvane/" + std::string(version))};
}

void run_upload_pass(const UploadTarget& target, ReportStore& store) {
  std::vector<std::string> names = store.relist();
  for (const std::string& name : names) {
    const fs::path path = store.folder() / name;
    // Listed as a regular file; a link put in its place since is not read.
    std::optional<std::string> content = read_whole_file(path, LinkPolicy::Refuse);
    if (!content) {
      trace(path, "unreadable, skipped");
      continue;
    }
    if (!report_consent() && !holds_bug_report(*content)) {
      trace(path, "kept until consent");
      continue;
    }
    http::Request request;
    request.method = "POST";
    request.url = target.endpoint;
    request.headers = {{"X-Sentry-Auth", target.auth}, {"Content-Type", "application/x-sentry-envelope"}};
    request.body = std::move(*content);
    request.timeout = kUploadTimeout;
    auto response = http::perform(request);
    if (!response) {
      trace(path, "kept: " + response.error().message);
      return;
    }
    if (!answered_for_good(response->status)) {
      trace(path, "kept: status " + std::to_string(response->status));
      return;
    }
    ::unlink(path.c_str());
    store.forget(name);
    trace(path, "sent: status " + std::to_string(response->status));
  }
}

platform::runtime::Task<void> send_report_envelope(platform::runtime::Runtime& runtime, client::Dsn dsn,
                                                   std::string version, std::shared_ptr<ReportStore> store) {
  const UploadTarget target = upload_target(dsn, version);
  for (;;) {
    auto pass = runtime.spawn_blocking([target, store] { run_upload_pass(target, *store); });
    (void)co_await pass;  // a pass that failed is tried again at the next wake
    if (runtime.is_shut_down()) co_return;
    co_await store->wake().notified_within(kUploadInterval);
  }
}

}  // namespace quorvane_lib::reports::store
