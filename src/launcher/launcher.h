// Staged versions and restarts: the hand-over the process entry runs before
// anything else, staging a downloaded version, and relaunching.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/semver.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::launcher {

// An executable whose signature was checked. Only the update check (and,
// in test builds, `make_verified_package_for_tests`) makes one.
class VerifiedPackage {
 public:
  const std::string& bytes() const { return bytes_; }

 private:
  explicit VerifiedPackage(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string bytes_;
  friend VerifiedPackage make_verified_package(std::string bytes);
#ifdef QUORVANE_TEST_HOOKS
  friend VerifiedPackage make_verified_package_for_tests(std::string bytes);
#endif
};

#ifdef QUORVANE_TEST_HOOKS
VerifiedPackage make_verified_package_for_tests(std::string bytes);
#endif

// "$XDG_DATA_HOME/app.quorvane.desktop/app" or under "$HOME/.local/share".
std::optional<std::filesystem::path> staged_versions_folder();

// Runs first in the process entry: the relaunch wait, the probe, and the
// exec of a newer staged version. Returns when this process goes on.
void launcher_handover(int argc, char** argv);

// Stages `package` under the canonical text of `version`.
Result<void> stage_downloaded_version(std::string_view version, const VerifiedPackage& package);

// The newest staged version newer than the running one that holds its
// executable; older folders are deleted on the way.
std::optional<std::filesystem::path> find_newest_staged_version();

// 0 when missing or not a number.
std::uint64_t read_start_attempts(const std::filesystem::path& version_folder);

bool newer_version_available();
void reset_start_attempts();
void clear_start_attempts();

bool is_hidden_launch(const std::vector<std::string>& args);
std::vector<std::string> args_without_hidden(const std::vector<std::string>& args);

// The parsed form of QUORVANE_RELAUNCH_WAIT: "<pid>:<start time>".
struct RelaunchWait {
  std::int32_t pid = 0;
  std::uint64_t start_time = 0;
};
std::optional<RelaunchWait> parse_relaunch_wait(std::string_view value);

// LD_LIBRARY_PATH without the entries inside `appdir`.
std::string library_path_outside(std::string_view value, std::string_view appdir);

// The part of the hand-over that a relaunched process always runs: with
// QUORVANE_RELAUNCH_WAIT set, waits for the end of stdin and of the process
// that started it.
void wait_for_relaunching_process();

// Starts the new process and asks the application to exit.
Result<void> relaunch_application(const platform::shell::AppHandle& app);

// The thread body started by a relaunch: when the process still runs after
// the delay (30 s; test builds read QUORVANE_TEST_RESTART_WATCHDOG_SECONDS),
// a warning and exit status 0.
void restart_watchdog();

// The command line of this process, kept by the entry.
void remember_command_line(int argc, char** argv);
const std::vector<std::string>& command_line();

}  // namespace quorvane_lib::launcher
