/*
 * Turns a typed location into its stored form and loads calendar text from one. Both steps sort
 * the location by the same tests, in the same order: a link, then another scheme, which is
 * refused, then a file path. The size limit and the UTF-8 check apply to both kinds of source, so
 * the parser receives bounded, valid text whichever way it came. Failures are mapped to the
 * messages the user sees.
 */
#include "commands/study/calendar_sources/fetch.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/read_file.h"
#include "core/refusal.h"
#include "json/utf8.h"
#include "platform/http/http.h"
#include "platform/url/url.h"

namespace quorvane_lib::commands::study::calendar_sources {

namespace fs = std::filesystem;
namespace http = platform::http;

namespace {

#ifdef QUORVANE_TEST_HOOKS
// A test sets the file from its own thread while a fetch reads it on a pool thread, so both go
// through this mutex, and the reader takes a copy.
std::mutex g_ca_mutex;
std::string g_ca_file;
#endif

std::string test_ca_file() {
#ifdef QUORVANE_TEST_HOOKS
  std::lock_guard lock(g_ca_mutex);
  return g_ca_file;
#else
  return {};
#endif
}

CommandError too_large() { return refused("error.calendar_too_large"); }
CommandError link_scheme() { return refused("error.calendar_link_scheme"); }
CommandError not_regular() { return CommandError::io("not a regular file"); }
// The system takes a path up to its first NUL: the rest would be dropped
// unseen and another file read.
CommandError nul_in_path() { return CommandError::io("path contains a NUL byte"); }

CommandError http_status(long status) {
  return refused("error.calendar_http_status", {{"status", http::status_text(status)}});
}

Result<std::string> fetch_link(std::string_view location, const FetchLimits& limits) {
  http::Request request;
  request.url = std::string(location);
  request.timeout = limits.timeout;
  // A redirect is not followed, so its own status comes back and is refused like any other outside
  // 2xx: a 301 is reported as 301.
  request.follow_redirects = false;
  request.body_limit = limits.max_bytes;
  request.ca_file = test_ca_file();
  auto response = http::perform(request);
  if (!response) {
    const http::Failure& failure = response.error();
    // A head that came decides first: a refused status is the answer even
    // when its body then failed.
    if (failure.status != 0 && (failure.status < 200 || failure.status > 299)) return http_status(failure.status);
    // The stage tells how far the request got, and so which message fits: no client, no answer, an
    // answer that broke off, or a body that grew past the limit.
    switch (failure.stage) {
      case http::Stage::Start:
        return CommandError::invalid("calendar HTTP client: " + failure.message);
      case http::Stage::BeforeHead:
        return refused("error.calendar_fetch", {{"error", failure.message}});
      case http::Stage::Body:
        return refused("error.calendar_response", {{"error", failure.message}});
      case http::Stage::PastLimit:
        return too_large();
    }
    return refused("error.calendar_fetch", {{"error", failure.message}});
  }
  if (!response->success()) return http_status(response->status);
  if (!json::is_valid_utf8(response->body)) return refused("error.calendar_not_utf8");
  // The body is a member of the response, so without the move it would be copied on return.
  return std::move(response->body);
}

}  // namespace

bool is_calendar_link(std::string_view location) {
  return location.starts_with("http://") || location.starts_with("https://");
}

Result<std::string> normalize_calendar_location(std::string_view location) {
  if (is_calendar_link(location)) {
    auto parsed = platform::url::parse(location);
    if (!parsed) return refused("error.calendar_url", {{"error", parsed.error().message}});
    return platform::url::serialize(*parsed);
  }
  if (location.find("://") != std::string_view::npos) return link_scheme();
  if (location.find('\0') != std::string_view::npos) return nul_in_path();
  std::error_code ec;
  // The path must exist for this to succeed. A relative one is resolved against the working
  // directory of the process.
  const fs::path resolved = fs::canonical(fs::path(std::string(location)), ec);
  if (ec) return CommandError::io(ec.message());
  return json::to_valid_utf8(resolved.native());
}

Result<std::string> fetch_calendar_url(std::string_view location, const FetchLimits& limits) {
  if (is_calendar_link(location)) return fetch_link(location, limits);
  if (location.find("://") != std::string_view::npos) return link_scheme();
  return read_calendar_file(std::string(location), limits.max_bytes);
}

Result<std::string> read_calendar_file(const std::string& path, std::uint64_t max_bytes) {
  if (path.find('\0') != std::string::npos) return nul_in_path();
  // A FIFO or a device under the name would block a read for good, while
  // the command holds its admission and a close waits for it.
  struct stat seen {};
  if (::stat(path.c_str(), &seen) != 0) return CommandError::io_errno(errno);
  if (!S_ISREG(seen.st_mode)) return not_regular();
  // A file already known to be too large is refused on its recorded size, before any of it is read
  // into memory.
  if (static_cast<std::uint64_t>(seen.st_size) > max_bytes) return too_large();
  // The file can grow between the size check and the read, so one byte more than the limit is
  // asked for. With a limit of 100, a result of 101 bytes shows that there is too much, while 100
  // bytes is still within it.
  QV_ASSIGN_OR_RETURN(auto bytes, read_regular_file(path, max_bytes + 1, not_regular()));
  if (bytes.size() > max_bytes) return too_large();
  if (!json::is_valid_utf8(bytes)) return CommandError::io("stream did not contain valid UTF-8");
  return bytes;
}

#ifdef QUORVANE_TEST_HOOKS
void set_test_calendar_ca_file(std::string ca_file) {
  std::lock_guard lock(g_ca_mutex);
  g_ca_file = std::move(ca_file);
}
#endif

}  // namespace quorvane_lib::commands::study::calendar_sources
