/*
 * Installs the pending update and restarts the program. install_update_body closes the program for
 * the restart, then install_after_close takes the kept package out of the PendingUpdate slot,
 * replaces the AppImage and relaunches. An entry that is ready but holds no package needs only the
 * relaunch. install_or_stage_update works apart from the slot, on the bytes that its caller hands
 * over in the job.
 */
#include "update/install.h"

#include <cstdlib>

#include "core/i18n.h"
#include "launcher/launcher.h"
#include "shutdown/restart.h"
#include "update/pending_update.h"

namespace quorvane_lib::update {

Result<void, std::string> install_package(std::string_view bytes) {
  const char* appimage = std::getenv("APPIMAGE");
  if (!appimage || !*appimage) return std::string("the program does not run from an AppImage");
  return install_appimage(appimage, bytes);
}

std::optional<std::string> install_or_stage_update(InstallJob job) {
  if (job.binary_target) {
    auto staged = launcher::stage_downloaded_version(job.version, job.bytes);
    if (!staged) return fmt_command_error(staged.error());
    return std::nullopt;
  }
  auto installed = install_package(job.bytes.bytes());
  if (!installed) return installed.error();
  return std::nullopt;
}

namespace {

// Steps 3 to 5 of the install, after the close; a failure is resumed by the
// caller.
Result<void> install_after_close(const platform::shell::AppHandle& app, PendingUpdate& pending) {
  std::optional<DownloadedPackage> package;
  {
    auto guard = pending.slot.lock();
    if (!guard) return update_lock_error();
    auto& entry = **guard;
    if (!entry || !entry->ready) return CommandError::invalid(translate("error.no_update_ready"));
    package = std::move(entry->package);
    // A moved-from std::optional still counts as engaged, so without this reset the entry would
    // seem to hold a package. The lock ends with this block, so the install below runs without it.
    entry->package.reset();
  }
  if (package) {
    auto installed = install_package(package->bytes.bytes());
    if (!installed) {
      auto guard = pending.slot.lock();
      if (!guard) return update_lock_error();
      auto& entry = **guard;
      // The package goes back for another try only while the slot holds the same version; a
      // different release stored in the meantime keeps its own package.
      if (entry && entry->version == package->release.version) entry->package = std::move(package);
      return CommandError::invalid(translate("error.update_install", {{"error", installed.error()}}));
    }
  }
  auto started = shutdown::relaunch_application(app);
  if (!started) return CommandError::invalid(translate("error.restart", {{"error", started.error().message()}}));
  return ok();
}

}  // namespace

Result<void> install_update_body(const platform::shell::AppHandle& app) {
  auto pending = app->states.get<PendingUpdate>();
  if (!pending) return CommandError::shell("the pending update is not registered");
  // exchange returns the old value, so of two calls at once one gets false and goes on while the
  // other gets the error. Each exit below must clear the flag.
  if (pending->installing.exchange(true)) return CommandError::invalid(translate("error.update_installing"));
  if (auto closed = shutdown::close_for_restart(app); !closed) {
    pending->installing.store(false);
    return closed.error();
  }
  auto done = install_after_close(app, *pending);
  if (done) {
    pending->installing.store(false);
    return ok();
  }
  auto resumed = shutdown::resume_catalog_recovery(app, translate("dialog.update_failed"));
  pending->installing.store(false);
  if (!resumed) return resumed.error();
  return done.error();
}

}  // namespace quorvane_lib::update
