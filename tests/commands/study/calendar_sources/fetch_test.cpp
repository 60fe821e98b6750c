#include "commands/study/calendar_sources/fetch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_support/loopback_server.h"
#include "test_support/temp_dir.h"

namespace cs = quorvane_lib::commands::study::calendar_sources;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCalendar = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";

// The text a refusal answers: the normal form's refusal first, as an import
// meets it, then the fetch's.
std::string refusal(const std::string& location, const cs::FetchLimits& limits) {
  auto stored = cs::normalize_calendar_location(location);
  if (!stored) return stored.error().message();
  auto text = cs::fetch_calendar_url(*stored, limits);
  return text ? std::string("read: ") + *text : text.error().message();
}

}  // namespace

TEST(CalendarFetch, RefusalsSayWhereTheyStoppedAndNeverNameTheLink) {
  qvtest::TempDir root;
  std::ofstream(root.path() / "cal.ics", std::ios::binary) << kCalendar;
  std::ofstream(root.path() / "latin1.ics", std::ios::binary) << "BEGIN:VCALENDAR\r\nSUMMARY:caf\xE9\r\n";
  qvtest::LoopbackServer server({"--root", root.path().string()});
  const std::string secret = "http://ann:s3cret@127.0.0.1:" + server.port();
  const std::string closed = "http://ann:s3cret@127.0.0.1:" + std::to_string(qvtest::closed_port());
  cs::FetchLimits limits;
  limits.timeout = 1s;
  limits.max_bytes = 64;

  struct Case {
    std::string location;
    std::string message;
  };
  const Case cases[] = {
      {secret + "/file/cal.ics?token=T0K", std::string("read: ") + kCalendar},
      {secret + "/status/404?token=T0K", "calendar HTTP 404 Not Found (use the final calendar URL; redirects are not "
                                         "followed)"},
      {secret + "/redirect?status=301&token=T0K", "calendar HTTP 301 Moved Permanently (use the final calendar URL; "
                                                   "redirects are not followed)"},
      {secret + "/stall?token=T0K", "calendar response: Timeout was reached"},
      {secret + "/silent?token=T0K", "calendar fetch: Timeout was reached"},
      {closed + "/x?token=T0K", "calendar fetch: Couldn't connect to server"},
      {secret + "/chunks/1?token=T0K", "calendar exceeds 16 MiB"},
      {secret + "/file/latin1.ics?token=T0K", "calendar must be UTF-8"},
      {"http://ann:s3cret@[::1/?token=T0K", "calendar URL: invalid IPv6 address"},
      {"http://ann:s3cret@h\x01st/?token=T0K", "calendar URL: the host holds a character that is not allowed"},
      {"HTTPS://ann:s3cret@example.com/?token=T0K", "calendar links require http:// or https://"},
      {"webcal://ann:s3cret@example.com/?token=T0K", "calendar links require http:// or https://"},
      {(root.path() / "cal.ics").string() + std::string(1, '\0') + "x", "filesystem error: path contains a NUL byte"},
  };
  for (const Case& c : cases) {
    const std::string got = refusal(c.location, limits);
    EXPECT_EQ(got, c.message) << c.location;
    EXPECT_EQ(got.find("s3cret"), std::string::npos) << c.location;
    EXPECT_EQ(got.find("T0K"), std::string::npos) << c.location;
  }
  // Read as it is, the name would stop at the NUL and name another file.
  auto cut = cs::read_calendar_file((root.path() / "cal.ics").string() + std::string(1, '\0'), limits.max_bytes);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "filesystem error: path contains a NUL byte");
}

TEST(CalendarFetch, TheLimitIsTheLargestTextRead) {
  qvtest::TempDir root;
  const std::string text = std::string(kCalendar) + std::string(30, 'x');
  std::ofstream(root.path() / "cal.ics", std::ios::binary) << text;
  qvtest::LoopbackServer server({"--root", root.path().string()});
  const std::string file = (root.path() / "cal.ics").string();
  for (const std::string& location : {server.url("/file/cal.ics"), server.url("/file/cal.ics?length=0"), file}) {
    cs::FetchLimits limits;
    limits.max_bytes = text.size();
    auto whole = cs::fetch_calendar_url(location, limits);
    ASSERT_TRUE(whole) << location << ": " << whole.error().message();
    EXPECT_EQ(*whole, text) << location;
    limits.max_bytes = text.size() - 1;
    auto over = cs::fetch_calendar_url(location, limits);
    ASSERT_FALSE(over) << location;
    EXPECT_EQ(over.error().message(), "calendar exceeds 16 MiB") << location;
  }
}
