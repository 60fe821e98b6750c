/*
 * Looks for updates and carries them through, once at a visible launch and then in repeated
 * background passes. run_update_task drives both and hands the blocking work to the runtime's
 * blocking threads. Both paths ask check_for_update and download what it finds, but they end
 * differently: the launch path closes, installs and relaunches at once, while the background path
 * stores the result as the pending update and leaves the restart for later. Failures of a check or
 * download are logged and do not end the task.
 */
#include "update/update.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "core/i18n.h"
#include "diagnostics/log.h"
#include "launcher/launcher.h"
#include "platform/runtime/runtime.h"
#include "shutdown/restart.h"
#include "update/install.h"
#include "update/pending_update.h"
#include "update/update_settings.h"
#include "update/update_window.h"

namespace quorvane_lib::update {

namespace rt = platform::runtime;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kCheckDeadline = 5s;
constexpr auto kRequestTimeout = 5s;
constexpr auto kBackgroundInterval = 900s;
constexpr const char* kDeadlineElapsed = "deadline has elapsed";

// The launch check's deadline and each request's time-out. A test build can
// lengthen both, so that a check held on purpose outlasts a slow start.
std::chrono::milliseconds check_limit(std::chrono::milliseconds standard) {
#ifdef QUORVANE_TEST_HOOKS
  if (const char* text = std::getenv("QUORVANE_TEST_UPDATE_DEADLINE_SECONDS"); text && *text) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    // The whole text must be a positive number: \"30\" gives 30 s, while \"30s\" stops at the 's'
    // and keeps the standard limit.
    if (!*end && n > 0) return std::chrono::seconds(n);
  }
#endif
  return standard;
}

void log_check_failure(const std::string& text) { diagnostics::log_backend_info("update check failed: " + text); }

// One manifest request inside what is left of the deadline.
Result<std::optional<Release>, CheckError> check_within(const platform::shell::AppHandle& app,
                                                        std::optional<std::string> target, Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // The cast drops fractions, so 0.4 ms left becomes 0 and counts as elapsed. No request starts
  // with a zero or negative time-out.
  if (left <= 0ms) {
    CheckError e;
    e.message = kDeadlineElapsed;
    e.timed_out = true;
    return e;
  }
  UpdaterConfig config = updater_config(app, std::move(target));
  // With the standard limits, a first request that took 3 s leaves the second min(5 s, 2 s) = 2 s.
  config.timeout = std::min<std::chrono::milliseconds>(check_limit(kRequestTimeout), left);
  auto checked = check_manifest(config);
  // The request's time-out is never longer than the deadline, so running out
  // of it is the deadline passing.
  if (!checked && checked.error().timed_out) checked.error().message = kDeadlineElapsed;
  return checked;
}

}  // namespace

Result<UpdateCheck, std::string> check_for_update(const platform::shell::AppHandle& app) {
  const auto deadline = Clock::now() + check_limit(kCheckDeadline);
  if (!is_appimage_launch()) {
    auto binary = check_within(app, kBinaryTarget, deadline);
    // A successful answer ends the check even when it holds no update; the AppImage entry is then
    // not asked.
    if (binary) return UpdateCheck{std::move(binary.value()), true};
    // An error of kind Other is final. The remaining kinds fall through to the request without a
    // target, which runs on what is left of the same deadline.
    if (binary.error().kind == CheckError::Kind::Other) return binary.error().message;
  }
  auto fallback = check_within(app, std::nullopt, deadline);
  if (!fallback) return fallback.error().message;
  return UpdateCheck{std::move(fallback.value()), false};
}

void prepare_update_in_background(const platform::shell::AppHandle& app) {
  auto checked = check_for_update(app);
  if (!checked) return log_check_failure(checked.error());
  if (!checked.value().update) return;
  // This refers into `checked`, which must therefore stay alive and unmoved to the end of the
  // pass.
  const Release& release = *checked.value().update;
  if (is_update_already_pending(app, release)) return;
  UpdaterConfig config = updater_config(app, std::nullopt);

  if (checked.value().binary_target) {
    auto downloaded = download_release(release, config, nullptr, nullptr);
    if (!downloaded) return log_check_failure(downloaded.error());
    auto staged = launcher::stage_downloaded_version(release.version, downloaded.value());
    if (!staged) {
      diagnostics::log_backend_warning("cannot use the downloaded version: " + fmt_command_error(staged.error()));
      // The download cannot be staged, so the update is still offered, but as an address to open
      // instead of a ready install.
      return announce_update_available(app, release, std::nullopt, false);
    }
    // Ready without a package: the version is already staged, and install_update_body later has
    // only to relaunch.
    return announce_update_available(app, release, std::nullopt, true);
  }
  if (!is_appimage_launch()) return announce_update_available(app, release, std::nullopt, false);
  auto downloaded = download_release(release, config, nullptr, nullptr);
  if (!downloaded) return log_check_failure(downloaded.error());
  // The AppImage itself is not touched here. The bytes wait in the pending entry until
  // install_update_body takes them.
  announce_update_available(app, release, DownloadedPackage{release, std::move(downloaded).value()}, true);
}

void update_at_launch(const platform::shell::AppHandle& app) {
  auto window = create_update_window(app);
  if (!window) return log_check_failure(fmt_command_error(window.error()));
  // The steps run in a lambda so that each early return arrives at the one place below that
  // removes the window and logs the error.
  auto error = [&]() -> std::optional<std::string> {
    auto checked = check_for_update(app);
    if (!checked) return checked.error();
    if (!checked.value().update) return std::nullopt;
    const Release& release = *checked.value().update;
    const bool binary_target = checked.value().binary_target;
    if (!binary_target && !is_appimage_launch()) {
      announce_update_available(app, release, std::nullopt, false);
      return std::nullopt;
    }
    UpdateWindow& shown = *window.value();
    shown.set_phase("downloading", release.version);
    UpdaterConfig config = updater_config(app, std::nullopt);
    auto downloaded = download_release(
        release, config, [&](std::size_t n, std::optional<std::uint64_t> total) { shown.record_download_chunk(n, total); },
        [&] { shown.push_unchanged(); });
    if (!downloaded) return downloaded.error();
    shown.set_phase("installing");
    // The close comes after the download, so a failed download leaves the program as it was. From
    // here on a failure has to go through `resume`.
    if (auto closed = shutdown::close_for_restart(app); !closed) return fmt_command_error(closed.error());

    // Undoes the close after a failed install or relaunch. If resuming fails too, its error is the
    // one returned and the first failure is not logged.
    auto resume = [&](std::string failure) -> std::string {
      auto resumed = shutdown::resume_catalog_recovery(app, translate("dialog.update_failed"));
      if (!resumed) return fmt_command_error(resumed.error());
      return failure;
    };
    auto failed = install_or_stage_update(InstallJob{release, release.version, std::move(downloaded).value(), binary_target});
    if (failed) return resume(*failed);
    shown.set_phase("restarting");
    if (auto started = shutdown::relaunch_application(app); !started) return resume(fmt_command_error(started.error()));
    return std::nullopt;
  }();
  // Destroying the object closes the update window, before run_update_task goes on to present the
  // main one.
  window.value().reset();
  if (error) log_check_failure(*error);
}

namespace {

void show_main_window(const platform::shell::AppHandle& app) {
  if (!app->ops.window_labels || !app->ops.present_window) return;
  auto labels = app->ops.window_labels();
  if (std::find(labels.begin(), labels.end(), "main") != labels.end()) (void)app->ops.present_window("main");
}

// The parameters are taken by value because the coroutine outlives spawn_update_task; references
// would dangle after the first suspension.
rt::Task<void> run_update_task(platform::shell::AppHandle app, bool hidden, std::shared_ptr<rt::Runtime> runtime) {
  if (!hidden) {
    auto launch = runtime->spawn_blocking([app] { update_at_launch(app); });
    (void)co_await launch;
    show_main_window(app);
  } else {
    diagnostics::log_debug_line("backend", "hidden launch: no update check before the background pass");
  }
  for (;;) {
    // The wait comes before the pass and starts again only when the pass is over, so passes do not
    // overlap: one that takes 60 s puts 960 s between two starts.
    co_await rt::sleep_for(kBackgroundInterval);
    auto pass = runtime->spawn_blocking([app] { prepare_update_in_background(app); });
    (void)co_await pass;
  }
}

}  // namespace

void spawn_update_task(const platform::shell::AppHandle& app, bool stay_hidden) {
  auto runtime = app->states.get<rt::Runtime>();
  if (!runtime) return diagnostics::log_backend_warning("the update task cannot start: no runtime");
  runtime->spawn_detached(run_update_task(app, stay_hidden, runtime));
}

}  // namespace quorvane_lib::update
