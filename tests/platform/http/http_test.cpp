/*
 * Checks the HTTP client against a loopback server, whose paths make it echo, stall, redirect,
 * send chunks or serve files. Most tests start from get(), change the request fields they are
 * about and look at either the answer or the error with its stage, status and time-out flag. A
 * response with an error status still counts as an answer; errors are for requests that were
 * refused, broken off or not completed. The last test checks the server itself, since other
 * results rest on it.
 */
#include "platform/http/http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/loopback_server.h"
#include "test_support/temp_dir.h"

namespace http = quorvane_lib::platform::http;
using namespace std::chrono_literals;

namespace {

using qvtest::LoopbackServer;
using qvtest::closed_port;

// The ten-second limit keeps a test from hanging when the server does not answer; tests of
// time-outs replace it.
http::Request get(std::string url) {
  http::Request r;
  r.url = std::move(url);
  r.timeout = 10s;
  return r;
}

}  // namespace

TEST(Http, StatusTexts) {
  EXPECT_EQ(http::status_text(404), "404 Not Found");
  EXPECT_EQ(http::status_text(413), "413 Payload Too Large");
  // A code without a known reason phrase gives the bare number, with no trailing blank.
  EXPECT_EQ(http::status_text(599), "599");
  EXPECT_EQ(http::reason_phrase(200), "OK");
}

TEST(Http, OnlyWebAddressesAreRequested) {
  // Besides foreign schemes the list has a single slash after the scheme, a missing host, a bare
  // path and an empty text. All get the same message.
  for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "HTTP:/x", "https://", "/etc/passwd", ""}) {
    auto answer = http::perform(get(address));
    ASSERT_FALSE(answer) << address;
    EXPECT_EQ(answer.error().message, "only http and https addresses can be requested") << address;
  }
  // The scheme is compared without regard to case.
  EXPECT_TRUE(http::is_web_address("HTTPS://example.org/x"));
}

TEST(Http, GetAndPostAgainstLoopback) {
  LoopbackServer server;
  // A 404 is a completed exchange, so perform succeeds and the caller has to look at success() or
  // the status.
  auto missing = http::perform(get(server.url("/status/404")));
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_EQ(missing->status, 404);
  EXPECT_FALSE(missing->success());
  EXPECT_EQ(missing->body, "status body");

  http::Request post = get(server.url("/echo"));
  post.method = "POST";
  post.body = "line 1\nline 2\n";
  post.headers = {{"X-Sentry-Auth", "Sentry sentry_key=k"}, {"Content-Type", "application/x-sentry-envelope"}};
  post.user_agent = "quorvane/test";
  auto echoed = http::perform(post);
  ASSERT_TRUE(echoed) << echoed.error().message;
  EXPECT_EQ(echoed->status, 200);
  // The server returns the request as JSON, so the line breaks of the body come back escaped.
  for (const char* part : {"\"method\": \"POST\"", "\"X-Sentry-Auth\": \"Sentry sentry_key=k\"",
                           "\"Content-Type\": \"application/x-sentry-envelope\"", "\"User-Agent\": \"quorvane/test\"",
                           "\"body\": \"line 1\\nline 2\\n\""})
    EXPECT_NE(echoed->body.find(part), std::string::npos) << part << " in " << echoed->body;

  // A large body goes out at once, without a 100-continue round trip.
  post.body.assign(2 << 20, 'x');
  auto large = http::perform(post);
  ASSERT_TRUE(large) << large.error().message;
  EXPECT_EQ(large->status, 200);
  // The echo includes the request's headers, so a client that had asked for a 100-continue would
  // show it here.
  EXPECT_EQ(large->body.find("\"Expect\""), std::string::npos);
  EXPECT_NE(large->body.find(std::string(1000, 'x')), std::string::npos);
}

TEST(Http, ChunksArriveWithTheAnnouncedTotal) {
  LoopbackServer server;
  // Twenty chunks make 20000 bytes in all. With length=0 the server leaves out Content-Length, so
  // no total is known, though the body still arrives whole.
  for (bool announced : {true, false}) {
    http::Request r = get(server.url(announced ? "/chunks/20" : "/chunks/20?length=0"));
    std::size_t received = 0;
    int calls = 0;
    // Starts at a value that neither case expects, so a callback that passed no total on would be
    // noticed.
    std::optional<std::uint64_t> total = 7;
    r.on_chunk = [&](std::size_t n, std::optional<std::uint64_t> t) {
      received += n;
      ++calls;
      total = t;
    };
    auto answer = http::perform(r);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(received, 20000u);
    EXPECT_EQ(answer->body.size(), 20000u);
    // Chunks may be merged on the way, so the number of calls is not fixed at twenty; two are
    // enough to show that the body came in pieces.
    EXPECT_GE(calls, 2);
    EXPECT_EQ(total, announced ? std::optional<std::uint64_t>(20000) : std::nullopt);
    EXPECT_EQ(answer->content_length, total);
  }
}

TEST(Http, TimeOutsLowSpeedAndCancel) {
  LoopbackServer server;
  http::Request silent = get(server.url("/silent"));
  silent.timeout = 300ms;
  auto timed_out = http::perform(silent);
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().timed_out);
  EXPECT_EQ(timed_out.error().message, "Timeout was reached");

  http::Request stalled = get(server.url("/stall"));
  // Zero takes away the overall limit set by get(), leaving the one-second low-speed window to end
  // the request. Both kinds of ending set timed_out.
  stalled.timeout = 0ms;
  stalled.low_speed_window = 1s;
  auto slow = http::perform(stalled);
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().timed_out) << slow.error().message;

  // Already set when the request starts, so no second thread is needed. The request holds just a
  // pointer, so the flag has to outlive the call.
  std::atomic<bool> cancel{true};
  http::Request cancelled = get(server.url("/stall"));
  cancelled.cancel = &cancel;
  auto stopped = http::perform(cancelled);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "the request was cancelled");
}

TEST(Http, RedirectsStayOnWebAddresses) {
  LoopbackServer server;
  // The first address is a valid http one and passes the check at the start; the refusal comes
  // from the redirect target, hence the different message.
  http::Request to_file = get(server.url("/redirect?to=file:///etc/passwd"));
  to_file.follow_redirects = true;
  auto refused = http::perform(to_file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Unsupported protocol");

  http::Request to_web = get(server.url("/redirect?to=" + server.url("/status/204")));
  to_web.follow_redirects = true;
  auto followed = http::perform(to_web);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 204);

  // Without follow_redirects the redirect itself is the answer, status 302 included.
  auto not_followed = http::perform(get(server.url("/redirect?to=" + server.url("/status/204"))));
  ASSERT_TRUE(not_followed);
  EXPECT_EQ(not_followed->status, 302);
}

TEST(Http, HttpsChecksTheCertificate) {
  qvtest::TempDir dir;
  const std::string d = dir.path().string();
  const std::string make_ca =
      "cd '" + d + "' && printf 'subjectAltName=IP:127.0.0.1\\n' > ext && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
      "-days 2 -subj '/CN=quorvane test CA' 2>/dev/null && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
      "-subj '/CN=127.0.0.1' 2>/dev/null && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
      "-extfile ext 2>/dev/null";
  ASSERT_EQ(std::system(make_ca.c_str()), 0);
  LoopbackServer server({"--cert", d + "/server.pem", "--key", d + "/server.key"});

  http::Request trusted = get(server.url("https", "/status/200"));
  trusted.ca_file = d + "/ca.pem";
  auto ok = http::perform(trusted);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->status, 200);

  // The same server without ca_file: the system's authorities do not know the test one, so the
  // handshake has to fail and the message must name the certificate.
  auto untrusted = http::perform(get(server.url("https", "/status/200")));
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().message.find("certificate"), std::string::npos) << untrusted.error().message;
}

// The stage grows with progress: Start for a refused address, BeforeHead while no response head
// has come, Body once the head has arrived.
TEST(Http, FailuresTellWhereTheyStopped) {
  LoopbackServer server;
  auto refused = http::perform(get("ftp://127.0.0.1/x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, http::Stage::Start);

  auto unreachable = http::perform(get("http://127.0.0.1:" + std::to_string(closed_port()) + "/"));
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().stage, http::Stage::BeforeHead);
  EXPECT_EQ(unreachable.error().message, "Couldn't connect to server");
  // Status 0 stands for no response head received.
  EXPECT_EQ(unreachable.error().status, 0);

  // No head within the time-out, then a head and a body that stops.
  http::Request silent = get(server.url("/silent"));
  silent.timeout = 300ms;
  auto no_head = http::perform(silent);
  ASSERT_FALSE(no_head);
  EXPECT_EQ(no_head.error().stage, http::Stage::BeforeHead);
  EXPECT_TRUE(no_head.error().timed_out);

  http::Request stalled = get(server.url("/stall"));
  stalled.timeout = 1s;
  auto in_body = http::perform(stalled);
  ASSERT_FALSE(in_body);
  EXPECT_EQ(in_body.error().stage, http::Stage::Body);
  EXPECT_EQ(in_body.error().message, "Timeout was reached");
  // The status from the head is kept although the body failed, so a caller can still tell what the
  // server had answered.
  EXPECT_EQ(in_body.error().status, 200);
  EXPECT_TRUE(in_body.error().timed_out);
}

TEST(Http, TheBodyLimitIsCheckedBeforeEachPiece) {
  qvtest::TempDir root;
  const std::size_t size = 300'001;  // several pieces
  std::string content;
  // The alphabet repeats every 26 bytes, so a lost or doubled piece is likely to show in the
  // comparison.
  for (std::size_t i = 0; i < size; ++i) content.push_back(static_cast<char>('a' + i % 26));
  std::ofstream(root.path() / "feed.ics", std::ios::binary) << content;
  LoopbackServer server({"--root", root.path().string()});

  // Runs with and without an announced length, since the limit must hold in both cases, also when
  // the size is not known beforehand.
  for (const char* query : {"", "?length=0"}) {
    // The limit is inclusive: 300001 bytes pass at 300001 and fail at 300000. A limit of 0 allows
    // no body at all; it does not mean unlimited.
    for (std::uint64_t limit : {std::uint64_t(size), std::uint64_t(size - 1), std::uint64_t(0)}) {
      http::Request r = get(server.url(std::string("/file/feed.ics") + query));
      r.body_limit = limit;
      std::uint64_t kept = 0;
      r.on_chunk = [&](std::size_t n, std::optional<std::uint64_t>) { kept += n; };
      auto answer = http::perform(r);
      const std::string where = std::string(query) + " limit " + std::to_string(limit);
      // A piece that would pass the limit must not reach the callback, so the count stays within
      // it even when the request fails.
      EXPECT_LE(kept, limit) << where;
      if (limit == size) {
        ASSERT_TRUE(answer) << where << ": " << answer.error().message;
        EXPECT_EQ(answer->body, content) << where;
      } else {
        ASSERT_FALSE(answer) << where;
        EXPECT_EQ(answer.error().stage, http::Stage::PastLimit) << where;
        EXPECT_EQ(answer.error().status, 200) << where;
      }
    }
  }
}

TEST(Http, TheFakeServerServesFilesRedirectsAndCountsRequests) {
  qvtest::TempDir root;
  std::ofstream(root.path() / "cal.ics", std::ios::binary) << "BEGIN:VCALENDAR\r\n";
  LoopbackServer server({"--root", root.path().string()});

  auto file = http::perform(get(server.url("/file/cal.ics")));
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->body, "BEGIN:VCALENDAR\r\n");
  // Fifteen characters and the two of the line end make 17; binary mode keeps them as written.
  EXPECT_EQ(file->content_length, std::optional<std::uint64_t>(17));
  auto unannounced = http::perform(get(server.url("/file/cal.ics?length=0")));
  ASSERT_TRUE(unannounced) << unannounced.error().message;
  EXPECT_EQ(unannounced->body, file->body);
  EXPECT_EQ(unannounced->content_length, std::nullopt);
  // The first path hides "../" behind an escaped slash. It must not lead out of the root folder
  // and gets the same 404 as a file that does not exist.
  for (const char* outside : {"/file/..%2Fhttp_test.cpp", "/file/missing.ics"}) {
    auto missing = http::perform(get(server.url(outside)));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404) << outside;
  }

  auto moved = http::perform(get(server.url("/redirect?status=301&to=/file/cal.ics")));
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->status, 301);

  auto count = http::perform(get(server.url("/count")));
  ASSERT_TRUE(count) << count.error().message;
  // Two file requests, two 404s and the redirect, which is not followed, make 5; the request for
  // the count is not included.
  EXPECT_EQ(count->body, "5");
}
