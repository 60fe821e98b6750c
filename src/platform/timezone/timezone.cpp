#include "platform/timezone/timezone.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "diagnostics/log.h"

namespace quorvane_lib::platform::timezone {

namespace fs = std::filesystem;

namespace {

const date::time_zone* find_zone(std::string_view name) noexcept {
  // The leap-second and POSIX copies of the tzdb folder hold the same zones
  // under their plain names, which is all the library lists.
  for (std::string_view copy : {"posix/", "right/"}) {
    if (name.starts_with(copy)) name.remove_prefix(copy.size());
  }
  if (name.empty()) return nullptr;
  try {
    return date::locate_zone(name);
  } catch (...) {
    // An unknown name, or no readable tzdb at all.
    return nullptr;
  }
}

// The zone whose file a path names: what follows its last "zoneinfo" folder.
const date::time_zone* zone_of_path_text(const fs::path& path) {
  const std::string text = path.lexically_normal().generic_string();
  constexpr std::string_view folder = "zoneinfo/";
  std::size_t at = text.rfind(std::string("/") + std::string(folder));
  if (at != std::string::npos) {
    at += 1;
  } else if (text.starts_with(folder)) {
    at = 0;
  } else {
    return nullptr;
  }
  return find_zone(std::string_view(text).substr(at + folder.size()));
}

// The path as written, then with its links followed (a link to another link,
// or a zone file that is itself a link to its canonical zone).
const date::time_zone* zone_of_path(const fs::path& path) {
  if (auto* zone = zone_of_path_text(path)) return zone;
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  return ec ? nullptr : zone_of_path_text(real);
}

const date::time_zone* zone_of_tz(std::string_view tz) {
  if (tz.starts_with(':')) tz.remove_prefix(1);
  if (tz.starts_with('/')) return zone_of_path(fs::path(tz));
  return find_zone(tz);
}

const date::time_zone* zone_of_link(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec) return nullptr;
  if (auto* zone = zone_of_path_text(target)) return zone;
  return zone_of_path(link);
}

}  // namespace

const date::time_zone* utc_zone() {
  static const date::time_zone* const zone = [] {
    if (auto* utc = find_zone("UTC")) return utc;
    return find_zone("Etc/UTC");
  }();
  return zone;
}

const date::time_zone* resolve_local_zone(std::optional<std::string_view> tz, const fs::path& localtime_link) {
  const date::time_zone* zone = tz ? zone_of_tz(*tz) : zone_of_link(localtime_link);
  return zone ? zone : utc_zone();
}

const date::time_zone* local_zone() {
  static const date::time_zone* const zone = [] {
    const char* tz = std::getenv("TZ");
    if (tz && *tz && !zone_of_tz(tz)) {
      // Not the value itself: the log scrubs quoted and path-like words.
      diagnostics::write_log_line(LogLevel::Info, "timezone", "TZ names no zone of the tzdb; local times are UTC");
    }
    return resolve_local_zone(tz ? std::optional<std::string_view>(tz) : std::nullopt, "/etc/localtime");
  }();
  return zone;
}

std::optional<LocalMs> to_local(const date::time_zone* zone, std::int64_t epoch_ms) {
  using std::chrono::milliseconds;
  // Checked on the millisecond counts, before anything is cut to whole days
  // (a count of days is an int).
  constexpr std::int64_t first_ms = std::int64_t{kFirstDay.time_since_epoch().count()} * 86'400'000;
  constexpr std::int64_t past_last_ms = (std::int64_t{kLastDay.time_since_epoch().count()} + 1) * 86'400'000;
  if (epoch_ms < first_ms || epoch_ms >= past_last_ms) return std::nullopt;
  const date::sys_time<milliseconds> instant{milliseconds{epoch_ms}};
  std::int64_t local_ms = epoch_ms;
  if (zone) {
    const auto offset = zone->get_info(date::floor<std::chrono::seconds>(instant)).offset;
    local_ms += std::chrono::duration_cast<milliseconds>(offset).count();
  }
  if (local_ms < first_ms || local_ms >= past_last_ms) return std::nullopt;
  return LocalMs{milliseconds{local_ms}};
}

WallClockOffsets wall_clock_offsets(const date::time_zone* zone, date::local_seconds wall) {
  if (!zone) return {1, {}};
  const date::local_info info = zone->get_info(wall);
  switch (info.result) {
    case date::local_info::unique:
      return {1, {info.first.offset, {}}};
    case date::local_info::ambiguous:
      // `first` is the period before the change back: the larger offset.
      return {2, {info.first.offset, info.second.offset}};
    default:
      return {};
  }
}

}  // namespace quorvane_lib::platform::timezone
