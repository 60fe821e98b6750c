// Installing the pending update: the command's body and the blocking job of
// the launch procedure.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "platform/shell/shell.h"
#include "update/updater.h"

namespace quorvane_lib::update {

// Closes for the restart, installs the kept package (if any) and relaunches;
// any failure after the close resumes editing. Blocks.
Result<void> install_update_body(const platform::shell::AppHandle& app);

struct InstallJob {
  Release release;
  std::string version;
  launcher::VerifiedPackage bytes;
  bool binary_target = false;
};

// Stages the executable (binary_target) or replaces the AppImage; the
// failure's text, or none.
std::optional<std::string> install_or_stage_update(InstallJob job);

// Replaces the running AppImage (`APPIMAGE`) with `bytes`.
Result<void, std::string> install_package(std::string_view bytes);

}  // namespace quorvane_lib::update
