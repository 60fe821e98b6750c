#include "reports/report_warning.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "reports/client/client.h"
#include "reports/consent.h"
#include "reports/event_filter.h"

using namespace quorvane_lib;
using namespace quorvane_lib::reports;

namespace {

// Keeps what the client hands over.
class Kept : public client::Transport {
 public:
  bool send_envelope(const client::Envelope& envelope) override {
    std::lock_guard lock(mutex);
    if (envelope.event) events.push_back(*envelope.event);
    return true;
  }
  std::mutex mutex;
  std::vector<client::Event> events;
};

// A client bound for one test, with the program's filter.
class Reporting : public ::testing::Test {
 protected:
  void SetUp() override {
    kept = std::make_shared<Kept>();
    client::ClientOptions options;
    options.release = "quorvane@0.2.0-preview.29";
    options.environment = "preview";
    options.before_send = &filter_report_event;
    options.transport = kept;
    client::bind_client(std::make_shared<client::Client>(std::move(options)));
    set_report_consent(true);
    ::setenv("HOME", "/home/someone", 1);
  }
  void TearDown() override {
    client::bind_client(nullptr);
    set_report_consent(false);
  }
  std::shared_ptr<Kept> kept;
};

Crumb crumb(std::string category, std::string message, std::string level = "info") {
  Crumb c;
  c.timestamp = 1700000000123.75;
  c.category = std::move(category);
  c.message = std::move(message);
  c.level = std::move(level);
  return c;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(s);
  return out;
}

}  // namespace

TEST(WarningGroupingText, NumberedWordsBecomeHash) {
  const std::pair<const char*, const char*> cases[] = {
      {"page 4 of 30", "page # of #"},
      {"page 17 of 3", "page # of #"},
      {"v1.2.3 failed", "#.#.# failed"},
      {"id deadbeef0 and snake_case-12 x", "id # and # x"},
      {"ünïcode ١٢ words", "ünïcode ١٢ words"},
      {"“…” <path>.pdf: 0x1f", "“…” <path>.pdf: #"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(warning_grouping_text(in), out) << in;
}

TEST_F(Reporting, AWarningIsSentOncePerGroupingTextAndTarget) {
  report_warning("frontend", LogLevel::Warn, "grouped page 4 of 30");
  report_warning("frontend", LogLevel::Warn, "grouped page 17 of 3");
  report_warning("backend", LogLevel::Error, "grouped page 17 of 3");
  ASSERT_EQ(kept->events.size(), 2u);
  const client::Event& first = kept->events[0];
  EXPECT_EQ(first.fingerprint, (std::vector<std::string>{"warning", "frontend", "grouped page # of #"}));
  EXPECT_EQ(first.message, "grouped page 4 of 30");
  EXPECT_EQ(first.level, client::Level::Warning);
  EXPECT_EQ(first.logger, "frontend");
  EXPECT_EQ(first.tags, (std::map<std::string, std::string>{{"kind", "warning"}, {"layer", "frontend"}}));
  EXPECT_EQ(first.server_name, "");
  EXPECT_EQ(kept->events[1].level, client::Level::Error);
}

TEST_F(Reporting, AWarningDroppedWithoutConsentKeepsItsKey) {
  set_report_consent(false);
  report_warning("backend", LogLevel::Warn, "held back 1");
  EXPECT_TRUE(kept->events.empty());
  set_report_consent(true);
  report_warning("backend", LogLevel::Warn, "held back 2");
  EXPECT_EQ(kept->events.size(), 1u);
}

TEST_F(Reporting, KeepsTheLastFortyCrumbsAndCutsLongTexts) {
  std::vector<Crumb> crumbs;
  for (int i = 1; i <= 55; ++i) crumbs.push_back(crumb("ui.click", "crumb " + std::to_string(i)));
  crumbs.push_back(crumb("ipc", repeat("é", 300), "error"));
  report_warning("frontend", LogLevel::Warn, repeat("w", 12000), crumbs);
  ASSERT_EQ(kept->events.size(), 1u);
  const auto& values = kept->events[0].breadcrumbs.values;
  ASSERT_EQ(values.size(), 40u);
  EXPECT_EQ(values[0].message, "crumb 17");
  EXPECT_EQ(values[0].type, "user");
  EXPECT_EQ(values[0].level, client::Level::Info);
  EXPECT_EQ(values[0].timestamp, "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(values[39].type, "query");
  EXPECT_EQ(values[39].level, client::Level::Error);
  EXPECT_EQ(values[39].message, repeat("é", 200) + "…");
  EXPECT_EQ(kept->events[0].message, repeat("w", 10000) + "…");
}

TEST(ToReportBreadcrumb, NegativeTimesAreTheEpochAndDataIsKept) {
  Crumb c = crumb("ui", "m");
  c.timestamp = -5;
  c.data["duration_ms"] = json::Value::from_uint(12);
  client::Breadcrumb b = to_report_breadcrumb(c);
  EXPECT_EQ(b.timestamp, "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(json::to_compact_string(b.data), "{\"duration_ms\":12}");
}

TEST_F(Reporting, TheFilterScrubsEventsAndLetsOnlyBugReportsPassWithoutConsent) {
  auto reporting = client::current_client();
  auto event_with = [&](bool bug) {
    client::Event event = reporting->new_event();
    event.message = "cannot open \"Diary\" at /home/someone/notes/a.md, mail ann@example.com";
    event.server_name = "laptop";
    event.user = json::Value::object();
    if (bug) event.tags["kind"] = "bug-report";
    event.tags["action"] = "saving /home/someone/x.txt";
    event.extra["path"] = json::Value::from_string("/home/someone/y");
    client::ExceptionValue exception;
    exception.value = "no file /home/someone/z.txt named \"t\"";
    client::Frame frame;
    frame.filename = "/media/someone/USB/app.js";
    frame.abs_path = "/home/someone/app.js";
    frame.lineno = 12;
    exception.stacktrace = client::Stacktrace{{frame}};
    event.exception = client::Exceptions{{exception}};
    return event;
  };
  auto warning = filter_report_event(event_with(false));
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->message, "cannot open \"…\" at <path>.md, mail <email>");
  EXPECT_EQ(warning->server_name, "");
  EXPECT_FALSE(warning->user);
  EXPECT_EQ(warning->tags["action"], "saving <path>.txt");
  EXPECT_EQ(warning->extra["path"].string(), "~/y");
  EXPECT_EQ(warning->exception->values[0].value, "no file <path>.txt named \"…\"");
  EXPECT_EQ(warning->exception->values[0].stacktrace->frames[0].filename, "<path>/app.js");
  EXPECT_EQ(warning->exception->values[0].stacktrace->frames[0].abs_path, "<path>/app.js");
  EXPECT_EQ(warning->exception->values[0].stacktrace->frames[0].lineno, 12u);

  auto bug = filter_report_event(event_with(true));
  ASSERT_TRUE(bug);
  EXPECT_EQ(bug->message, "cannot open \"Diary\" at ~/notes/a.md, mail <email>");

  set_report_consent(false);
  EXPECT_FALSE(filter_report_event(event_with(false)));
  EXPECT_TRUE(filter_report_event(event_with(true)));
}
