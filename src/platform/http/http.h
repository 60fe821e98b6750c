// Plain HTTP(S) requests on libcurl, for the error-report upload and the
// updater. A request blocks its thread: run it on the blocking pool.
//
// Only http and https are spoken, for the request and for every redirect.
// Certificates are checked against the system's roots (or `ca_file`);
// proxies come from the environment (http_proxy, https_proxy, no_proxy).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quorvane_lib::platform::http {

// "http://…" or "https://…", the scheme in any case, with a host part.
bool is_web_address(std::string_view address);

// The standard reason phrase of a status ("Not Found"); "" for one not in
// the table.
std::string_view reason_phrase(long status);
// "404 Not Found", or the bare number for a status without a phrase.
std::string status_text(long status);

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with POST
  std::string user_agent;
  // The whole exchange (connection, response, body); zero: no limit.
  std::chrono::milliseconds timeout{0};
  bool follow_redirects = false;
  // Aborts when fewer than `low_speed_bytes` a second arrive for this long;
  // zero: never.
  std::chrono::seconds low_speed_window{0};
  long low_speed_bytes = 1;
  // Trusted roots instead of the system's; empty: the system's.
  std::string ca_file;
  // The most body bytes kept: a piece that would take the body past it ends
  // the exchange (`Stage::PastLimit`) before it is appended, so no more than
  // this is ever held. None: no limit.
  std::optional<std::uint64_t> body_limit;
  // Each received piece of the body with the total the response announced
  // (Content-Length), after it was appended to the body.
  std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)> on_chunk;
  // Polled during the exchange; true ends it with "the request was cancelled".
  const std::atomic<bool>* cancel = nullptr;
};

struct Response {
  long status = 0;
  // Content-Length when the response gave one.
  std::optional<std::uint64_t> content_length;
  // Grown as the body arrives; nothing is reserved ahead from the announced
  // length, so a false length allocates nothing.
  std::string body;

  bool success() const { return status >= 200 && status <= 299; }
};

// Where a request of `perform` stopped (`stream_get` leaves it at Start).
enum class Stage : std::uint8_t {
  Start,       // it was never sent: a refused address, no client
  BeforeHead,  // no response head came (resolution, connection, TLS, time-out)
  Body,        // the head came, then reading the body failed
  PastLimit,   // the body grew past `body_limit`
};

struct Failure {
  // libcurl's text for the failure ("Timeout was reached", "Couldn't
  // connect to server", …), or our own for a refused address.
  std::string message;
  bool timed_out = false;
  Stage stage = Stage::Start;
  // The response's status when its head had come (Body, PastLimit); else 0.
  long status = 0;
};

// Performs the request; a response with any status is a success here.
Result<Response, Failure> perform(const Request& request);

// A GET whose body is handed over piece by piece, never held whole, on
// libcurl's multi interface: the caller's thread waits at most
// `poll_interval` at a time and looks at `cancel` between waits, while the
// head is awaited as well as during the body.
struct StreamRequest {
  std::string url;
  // Allowed for the request and for every redirect ("https", "http,https").
  std::string protocols = "https";
  std::chrono::milliseconds connect_timeout{30'000};
  // The whole exchange, body included; zero: no limit.
  std::chrono::milliseconds timeout{0};
  bool follow_redirects = true;
  // Trusted roots instead of the system's; empty: the system's. Only test
  // hooks set it.
  std::string ca_file;
  std::chrono::milliseconds poll_interval{100};
  const std::atomic<bool>* cancel = nullptr;
  // Each piece of the body of a success status (a status of 400 to 599 is a
  // failure, its body unread); false stops the transfer at once.
  std::function<bool(std::string_view piece)> on_piece;
};

enum class StreamEnd : std::uint8_t {
  Complete,   // the whole body was handed over
  Cancelled,  // `cancel` was seen set
  Stopped,    // `on_piece` answered false
};

Result<StreamEnd, Failure> stream_get(const StreamRequest& request);

}  // namespace quorvane_lib::platform::http
