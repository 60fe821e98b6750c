/*
 * Tells a run whether the previous one left its marker file behind. The check at start must come
 * first, because it publishes the path that the write and the removal use. Only the file's
 * existence counts, not its content.
 */
#include "tablet/crash_marker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "diagnostics/log.h"

namespace quorvane_lib::tablet {

namespace {

struct CrashMarker {
  std::filesystem::path path;
  bool found = false;
};

// Set once; read from any thread afterwards.
std::atomic<const CrashMarker*> g_marker{nullptr};

}  // namespace

// The file is removed once found, so a run that never starts the stream does not pass the old
// marker on to the next.
void check_tablet_crash_marker(const std::filesystem::path& app_folder) {
  const std::filesystem::path path = app_folder / "tablet-native-active";
  struct stat info {};
  const bool found = ::stat(path.c_str(), &info) == 0;
  if (found) {
    ::unlink(path.c_str());
    diagnostics::log_backend_info("the previous session ended with the native tablet stream on");
  }
  static std::once_flag once;
  // The object is never freed, so other threads can use the pointer without a lock.
  std::call_once(once, [&] { g_marker.store(new CrashMarker{path, found}); });
}

bool previous_run_ended_with_native_pen() {
  const CrashMarker* marker = g_marker.load();
  return marker && marker->found;
}

void write_tablet_stream_marker() {
  const CrashMarker* marker = g_marker.load();
  if (!marker) return;
  int fd = ::open(marker->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

void remove_tablet_stream_marker() {
  const CrashMarker* marker = g_marker.load();
  if (marker) ::unlink(marker->path.c_str());
}

}  // namespace quorvane_lib::tablet
