// What the update checks read from the settings and the build.
#pragma once

#include <optional>
#include <string>

#include "platform/shell/shell.h"
#include "update/updater.h"

namespace quorvane_lib::update {

// The setting `updates.endpoint` (read at each check), the built-in key, the
// running version and, in test builds, a shorter low-speed window.
UpdaterConfig updater_config(const platform::shell::AppHandle& app, std::optional<std::string> target);

// The setting `updates.downloadPage`, else the shipped page.
std::string download_page(const platform::shell::AppHandle& app);

// "/" in production; test builds may point at a fake tree.
std::string install_kind_root();

}  // namespace quorvane_lib::update
