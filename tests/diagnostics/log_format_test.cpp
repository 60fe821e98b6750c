/*
 * Pins down the text of a log line and the rules of the debug filter without opening a log.
 * Messages are formatted with a fixed time, so whole lines can be compared: invalid bytes are
 * repaired first, then the text is cut, and paths and quotes are hidden last. The filter tests ask
 * which directives enable a target, then how the setting is read from the environment. HOME and
 * QUORVANE_LOG belong to the whole process, so the tests that change them put the old values back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "diagnostics/log.h"

using namespace quorvane_lib::diagnostics;

namespace {

constexpr std::int64_t kAt = 1777622709042;  // 2026-05-01T08:05:09.042Z
const std::string kPrefix = "2026-05-01T08:05:09.042Z WARN  backend: ";

std::string line_of(std::string_view message) { return format_log_line(LogLevel::Warn, "backend", message, kAt); }

// Sets HOME for one scope and restores it at the end, removing it again if it was not set before.
class HomeIs {
 public:
  explicit HomeIs(const char* home) {
    // Copies the value at once, because setenv can invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", home, 1);
  }
  ~HomeIs() {
    if (old_) ::setenv("HOME", old_->c_str(), 1);
    else ::unsetenv("HOME");
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace

TEST(LogLine, HasTheTimeLevelWordTargetAndMessage) {
  EXPECT_EQ(line_of("cannot persist the task catalog: database is locked"),
            kPrefix + "cannot persist the task catalog: database is locked\n");
  EXPECT_EQ(format_log_time(0), "1970-01-01T00:00:00.000Z");
  // Times before 1970 round down: -1 ms is second -1 plus 999 ms, not second 0 with a negative
  // rest.
  EXPECT_EQ(format_log_time(-1), "1969-12-31T23:59:59.999Z");
  const std::regex pattern(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (DEBUG|INFO |WARN |ERROR) [^:]+: .*\n$)");
  for (LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error})
    EXPECT_TRUE(std::regex_match(format_log_line(level, "panic", "x", kAt), pattern)) << int(level);
}

// "\r\n" is one break, but "\n\r" is two and leaves an empty continuation line between them. A
// break at the very end still opens a continuation, so "end\n" gains a line of four spaces.
TEST(LogLine, LineBreaksStartIndentedContinuationLines) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a\nb", "a\n    b"},       {"a\rb", "a\n    b"},           {"a\r\nb", "a\n    b"},
      {"a\n\rb", "a\n    \n    b"}, {"a\r\n\r\nb", "a\n    \n    b"}, {"end\n", "end\n    "},
      // a message cannot forge a line of its own
      {"ok\r2026-05-01T08:05:09.042Z ERROR panic: fake", "ok\n    2026-05-01T08:05:09.042Z ERROR panic: fake"},
  };
  for (const auto& c : cases) EXPECT_EQ(line_of(c.in), kPrefix + c.out + "\n") << c.in;
  // The target has no continuation lines; a break in it becomes a space, so the entry stays on one
  // line.
  EXPECT_EQ(format_log_line(LogLevel::Info, "front\nend", "x", kAt), "2026-05-01T08:05:09.042Z INFO  front end: x\n");
}

// Cutting first can leave half a path, so hiding has to cope with that. In the last case 1990
// letters plus " /home/u/N" make 2000 characters; the ellipsis sticks to the cut path and
// disappears with it.
TEST(LogLine, MessagesAreCutAt2000CharactersBeforeTheyAreScrubbed) {
  HomeIs home("/home/u");
  const std::string ellipsis = "…";
  EXPECT_EQ(line_of(std::string(2000, 'x')), kPrefix + std::string(2000, 'x') + "\n");
  EXPECT_EQ(line_of(std::string(2001, 'x')), kPrefix + std::string(2000, 'x') + ellipsis + "\n");
  // The limit counts characters, not bytes: each accented letter takes two bytes, so 2000 of them
  // are 4000 bytes.
  std::string accents;
  for (int i = 0; i < 2001; ++i) accents += "é";
  EXPECT_EQ(line_of(accents), kPrefix + accents.substr(0, 4000) + ellipsis + "\n");
  // The cut lands inside the path word, which is still scrubbed afterwards.
  EXPECT_EQ(line_of(std::string(1990, 'a') + " /home/u/Notes/plan.pdf"), kPrefix + std::string(1990, 'a') + " <path>\n");
}

TEST(LogLine, InvalidUtf8IsReplacedBeforeTheCut) {
  // 1999 letters and two stray bytes: 2001 characters once repaired.
  EXPECT_EQ(line_of(std::string(1999, 'a') + "\xff\xfe"), kPrefix + std::string(1999, 'a') + "\xEF\xBF\xBD…\n");
  // The lead byte lacks its second byte. Only that byte is replaced and the space after it is
  // kept.
  EXPECT_EQ(line_of("bad \xc3 byte"), kPrefix + "bad \xEF\xBF\xBD byte\n");
  EXPECT_EQ(format_log_line(LogLevel::Info, "t\xff", "x", kAt), "2026-05-01T08:05:09.042Z INFO  t\xEF\xBF\xBD: x\n");
}

TEST(LogLine, HidesTheHomeFolderQuotesAndPaths) {
  HomeIs home("/tmp/T/home/u");
  // Quoted text is hidden as well, since it may be a document title; the quotes themselves stay.
  EXPECT_EQ(line_of("cannot open /tmp/T/home/u/Notes/plan.pdf, said \"Plan\" at ~"),
            kPrefix + "cannot open <path>.pdf, said \"…\" at ~\n");
  EXPECT_EQ(line_of("home is /tmp/T/home/u"), kPrefix + "home is ~\n");
}

TEST(LogFilter, DirectivesThatEnableTheTabletTarget) {
  // Spaces around the parts are ignored, including the non-breaking and the ideographic one, and
  // so are empty directives. Level names match in any case. A level alone, or one given to
  // quorvane, covers every target.
  const char* enabling[] = {"tablet=debug", "quorvane::tablet=TRACE", " quorvane = debug", "info,debug",
                            "x=info,,tablet= Debug ", "DEBUG", "\u00a0trace\u3000", "quorvane=trace"};
  for (const char* f : enabling) EXPECT_TRUE(debug_enabled_for("tablet", f)) << f;
  // Target names are case-sensitive and must match in full. A target without a level enables
  // nothing, and the quorvane:: prefix is accepted once, not twice.
  const char* not_enabling[] = {"tablet=info", "Tablet=debug", "quorvane::=debug", "", ",",
                                "quorvane::tablet=info", "tablet", "quorvane::tabletx=debug", "tablet=debugx",
                                "info", "quorvane::quorvane::tablet=debug"};
  for (const char* f : not_enabling) EXPECT_FALSE(debug_enabled_for("tablet", f)) << f;
  EXPECT_FALSE(debug_enabled_for("tablet", std::nullopt));
}

// An unset variable and one that is not valid UTF-8 both read as no filter, while an empty one is
// kept as an empty filter.
TEST(LogFilter, ReadFromQuorvaneLogOnly) {
  std::optional<std::string> old;
  if (const char* v = std::getenv("QUORVANE_LOG")) old = v;
  ::unsetenv("QUORVANE_LOG");
  EXPECT_EQ(read_log_filter(), std::nullopt);
  ::setenv("QUORVANE_LOG", "", 1);
  EXPECT_EQ(read_log_filter(), std::optional<std::string>(""));
  ::setenv("QUORVANE_LOG", "tablet=\xff", 1);
  EXPECT_EQ(read_log_filter(), std::nullopt);
  ::setenv("QUORVANE_LOG", "tablet=debug", 1);
  EXPECT_EQ(read_log_filter(), std::optional<std::string>("tablet=debug"));
  if (old) ::setenv("QUORVANE_LOG", old->c_str(), 1);
  else ::unsetenv("QUORVANE_LOG");
}
