// The upload task: posts the stored envelopes to the report service, oldest
// first, for the life of the process.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/runtime/runtime.h"
#include "reports/client/dsn.h"
#include "reports/store/store.h"

namespace quorvane_lib::reports::store {

inline constexpr std::chrono::seconds kUploadTimeout{15};
inline constexpr std::chrono::seconds kUploadInterval{60};

struct UploadTarget {
  std::string endpoint;  // …/api/<project>/envelope/
  std::string auth;      // the X-Sentry-Auth text
};
UploadTarget upload_target(const client::Dsn& dsn, std::string_view version);

// One pass on the calling thread (the blocking pool): each stored file is
// posted; 2xx and 4xx but 429 delete it, anything else keeps it and ends the
// pass. Without consent only bug reports are posted; the rest wait.
void run_upload_pass(const UploadTarget& target, ReportStore& store);

// A pass, then a wait for a new envelope or 60 s, forever. The passes run
// on the blocking pool.
platform::runtime::Task<void> send_report_envelope(platform::runtime::Runtime& runtime, client::Dsn dsn,
                                                   std::string version, std::shared_ptr<ReportStore> store);

}  // namespace quorvane_lib::reports::store
