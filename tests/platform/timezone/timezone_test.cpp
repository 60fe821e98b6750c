// The local zone from TZ or the system link, and wall-clock lookups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/timezone/timezone.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace {

namespace tz = quorvane_lib::platform::timezone;
namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Gives a null zone a printable name, so a failed lookup shows up as a readable mismatch instead
// of a crash.
std::string name_of(const date::time_zone* zone) { return zone ? std::string(zone->name()) : "(null)"; }

TEST(LocalZone, TzValues) {
  qvtest::TempDir dir;
  const fs::path paris_link = dir.path() / "localtime";
  // The link names a zone other than UTC on purpose: if a bad TZ value fell through to the system
  // link, the result would be Europe/Paris and the case would fail.
  fs::create_symlink("/usr/share/zoneinfo/Europe/Paris", paris_link);
  const std::string utc = name_of(tz::utc_zone());
  struct Case {
    const char* tz;
    std::string want;
  } cases[] = {
      {"Europe/Paris", "Europe/Paris"},
      {":America/New_York", "America/New_York"},
      {"/usr/share/zoneinfo/America/Sao_Paulo", "America/Sao_Paulo"},
      {":/usr/share/zoneinfo/Europe/Paris", "Europe/Paris"},
      {"/usr/share/zoneinfo/posix/America/New_York", "America/New_York"},
      {"/usr/share/zoneinfo/../zoneinfo/Europe/Paris", "Europe/Paris"},
      {"UTC", "UTC"},
      // Named but unknown: UTC, as the C library has it, not the system link.
      {"Nowhere/City", utc},
      {"europe/paris", utc},
      {"../../etc/passwd", utc},
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc},
      {"/etc/passwd", utc},
      {"/no/such/file", utc},
      {"", utc},
      {":", utc},
  };
  for (const auto& c : cases) {
    // TZ is passed as a present value even when it is "". Set but empty means UTC, unlike an unset
    // TZ, which leaves the decision to the link. A leading colon, the zoneinfo folder and its
    // posix subfolder are not part of the expected name.
    EXPECT_EQ(name_of(tz::resolve_local_zone(std::string_view(c.tz), paris_link)), c.want) << "TZ=" << c.tz;
  }
}

TEST(LocalZone, SystemLinkWithoutTz) {
  qvtest::TempDir dir;
  const fs::path root = dir.path();
  // Puts the relative link one level below the root, like a link in /etc. No usr folder is created
  // in the root, so following the link would fail and only its text can yield the zone.
  fs::create_directories(root / "etc");
  fs::create_directories(root / "other");
  fs::create_symlink("/usr/share/zoneinfo/America/New_York", root / "absolute");
  // Relative, as `ln -sr` writes it; read as written, never followed.
  fs::create_symlink("../usr/share/zoneinfo/Europe/Paris", root / "etc" / "relative");
  // A link to a link that names no zone itself.
  fs::create_symlink("/usr/share/zoneinfo/America/Sao_Paulo", root / "other" / "target");
  fs::create_symlink(root / "other" / "target", root / "chained");
  // The name is kept as the link gives it and is not replaced by the zone it stands for,
  // America/New_York.
  fs::create_symlink("/usr/share/zoneinfo/US/Eastern", root / "alias");
  fs::create_symlink("/etc/hostname", root / "elsewhere");
  fs::create_symlink(root / "missing", root / "dangling");
  // A copy holds valid zone data but no name, and no link is left to read one from, so UTC is
  // expected.
  std::ofstream(root / "copied", std::ios::binary)
      << std::ifstream("/usr/share/zoneinfo/Europe/Paris", std::ios::binary).rdbuf();
  const std::string utc = name_of(tz::utc_zone());
  struct Case {
    const char* link;
    std::string want;
  } cases[] = {
      {"absolute", "America/New_York"},
      {"etc/relative", "Europe/Paris"},
      {"chained", "America/Sao_Paulo"},
      {"alias", "US/Eastern"},
      {"elsewhere", utc},
      {"dangling", utc},
      {"copied", utc},
      {"none", utc},
  };
  for (const auto& c : cases) {
    // nullopt stands for an unset TZ, so the link alone decides.
    EXPECT_EQ(name_of(tz::resolve_local_zone(std::nullopt, root / c.link)), c.want) << c.link;
  }
  // Without this check a null UTC zone would go unnoticed, since "(null)" would then equal
  // "(null)" in the fallback cases.
  EXPECT_EQ(utc, "UTC");
}

// The process's own zone is read once, so each case runs in a fresh child.
TEST(LocalZone, ProcessZoneFollowsTz) {
  qvtest::TempDir dir;
  const std::string log = (dir.path() / "stderr").string();
  qvtest::run_in_child([] {
    ::setenv("TZ", ":America/Sao_Paulo", 1);
    EXPECT_EQ(name_of(tz::local_zone()), "America/Sao_Paulo");
    ::setenv("TZ", "Europe/Paris", 1);
    // The second TZ value has no effect because the first call has already fixed the zone for this
    // process.
    EXPECT_EQ(name_of(tz::local_zone()), "America/Sao_Paulo");
  });
  qvtest::run_in_child([&] {
    // Must come before the first use of the local zone, as the message is written when TZ is read.
    qvtest::redirect_stderr(log);
    ::setenv("TZ", "Nowhere/City", 1);
    // Compares pointers, so the fallback has to be the very zone object that utc_zone returns.
    EXPECT_EQ(tz::local_zone(), tz::utc_zone());
  });
  // The log is read in the parent after the child has run. The text includes the two blanks after
  // INFO and the line end, so a change to the log format fails here too.
  EXPECT_NE(qvtest::read_file(log).find("INFO  timezone: TZ names no zone of the tzdb; local times are UTC\n"),
            std::string::npos)
      << qvtest::read_file(log);
}

TEST(LocalZone, WallClockOffsets) {
  const auto* paris = date::locate_zone("Europe/Paris");
  const auto* new_york = date::locate_zone("America/New_York");
  const auto* sao_paulo = date::locate_zone("America/Sao_Paulo");
  using date::March, date::October, date::November, date::February, date::July;
  struct Case {
    const date::time_zone* zone;
    date::local_seconds wall;
    // Offsets from UTC that make this wall time valid, earlier instant first. Paris skips 02:30 on
    // 29 March 2026, so the list is empty; on 25 October 02:30 comes twice, first at +2 and then
    // at +1. Sao Paulo changes at midnight, so there the repeated 23:30 falls on the evening
    // before. A null zone counts as UTC and has neither gaps nor repeats.
    std::vector<int> want_hours;
  } cases[] = {
      {paris, date::local_days{date::year{2026} / March / 29} + hours{2} + minutes{30}, {}},
      {paris, date::local_days{date::year{2026} / March / 29} + hours{3}, {2}},
      {paris, date::local_days{date::year{2026} / March / 29} + hours{1} + minutes{59} + seconds{59}, {1}},
      {paris, date::local_days{date::year{2026} / October / 25} + hours{2} + minutes{30}, {2, 1}},
      {paris, date::local_days{date::year{2026} / October / 25} + hours{3}, {1}},
      {paris, date::local_days{date::year{2026} / July / 1} + hours{12}, {2}},
      {new_york, date::local_days{date::year{2026} / November / 1} + hours{1} + minutes{30}, {-4, -5}},
      {sao_paulo, date::local_days{date::year{2018} / November / 4} + minutes{30}, {}},
      {sao_paulo, date::local_days{date::year{2019} / February / 16} + hours{23} + minutes{30}, {-2, -3}},
      {nullptr, date::local_days{date::year{2026} / March / 29} + hours{2} + minutes{30}, {0}},
  };
  for (const auto& c : cases) {
    const tz::WallClockOffsets got = tz::wall_clock_offsets(c.zone, c.wall);
    std::vector<int> got_hours;
    // Only the first count entries are read. The division drops any part of an hour, which is fine
    // for these zones but would hide the half hour of a zone such as +5:30.
    for (int i = 0; i < got.count; ++i) got_hours.push_back(static_cast<int>(got.offsets[i].count() / 3600));
    EXPECT_EQ(got_hours, c.want_hours) << name_of(c.zone) << " " << c.wall;
  }
}

TEST(LocalZone, InstantsAsLocalTimes) {
  const auto* paris = date::locate_zone("Europe/Paris");
  // Turns a UTC day and hour into milliseconds since the epoch, the form to_local takes. The
  // lambda named local below builds the expected wall time, so the two sides of each comparison
  // are in different clocks.
  const auto at = [](date::sys_days day, hours h) {
    return std::chrono::duration_cast<std::chrono::milliseconds>((day + h).time_since_epoch()).count();
  };
  const auto local = [](date::year_month_day day, hours h) { return tz::LocalMs{date::local_days{day} + h}; };
  using date::January, date::July;
  EXPECT_EQ(tz::to_local(paris, at(date::year{2026} / July / 1, hours{10})),
            local(date::year{2026} / July / 1, hours{12}));
  // 23:00 UTC is midnight in Paris in winter, so the date and not just the hour has to move on.
  EXPECT_EQ(tz::to_local(paris, at(date::year{2026} / January / 1, hours{23})),
            local(date::year{2026} / January / 2, hours{0}));
  EXPECT_EQ(tz::to_local(nullptr, 1), tz::LocalMs{std::chrono::milliseconds{1}});
  // The extreme values lie far outside the supported days and must give no result instead of
  // overflowing when the offset is added.
  EXPECT_EQ(tz::to_local(paris, std::numeric_limits<std::int64_t>::max()), std::nullopt);
  EXPECT_EQ(tz::to_local(paris, std::numeric_limits<std::int64_t>::lowest()), std::nullopt);
  // The last UTC hour of the range is a day past it in Paris.
  EXPECT_EQ(tz::to_local(paris, at(date::sys_days{tz::kLastDay.time_since_epoch()}, hours{23})), std::nullopt);
  // The same instant that fails for Paris is valid here, because UTC adds nothing and the local
  // date is still the last day. The range therefore applies to the local date as well as to the
  // instant.
  EXPECT_EQ(tz::to_local(date::locate_zone("UTC"), at(date::sys_days{tz::kLastDay.time_since_epoch()}, hours{23})),
            (tz::LocalMs{tz::kLastDay + hours{23}}));
}

}  // namespace
