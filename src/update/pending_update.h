// The one update that the running program knows about, and what the
// interface sees of it.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "core/poison.h"
#include "core/result.h"
#include "platform/shell/shell.h"
#include "update/updater.h"

namespace quorvane_lib::update {

// A package kept for the updater to install (an AppImage).
struct DownloadedPackage {
  Release release;
  launcher::VerifiedPackage bytes;
};

struct PendingUpdateEntry {
  std::string version;
  std::optional<std::string> download_url;  // none for a ready update
  bool ready = false;
  bool urgent = false;
  std::optional<DownloadedPackage> package;
};

// Managed state; no update pending at start.
struct PendingUpdate {
  Poisonable<std::optional<PendingUpdateEntry>> slot;
  std::atomic<bool> installing{false};
};

enum class InstallKind { Deb, Pacman, Rpm };
const char* install_kind_name(InstallKind kind);

// How the program's package was installed, from the package databases under
// `root` ("/" in production).
InstallKind detect_install_kind(const std::filesystem::path& root);

// The address under "downloads" for `kind`: an absolute http(s) address as it
// stands, "" as "", anything else the download page.
std::string choose_download_url(const json::Value& manifest, InstallKind kind, const std::string& download_page);

// {"version":…,"ready":…,"downloadUrl":…,"urgent":…}
std::string update_info_json(const PendingUpdateEntry& entry);

CommandError update_lock_error();

bool is_appimage_launch();
bool is_update_already_pending(const platform::shell::AppHandle& app, const Release& release);

// Stores the release as the pending update and emits
// quorvane://update-available.
void announce_update_available(const platform::shell::AppHandle& app, const Release& release,
                               std::optional<DownloadedPackage> package, bool ready);

// The UpdateInfo JSON, or none.
Result<std::optional<std::string>> read_pending_update(PendingUpdate& pending);
Result<void> open_pending_update_download(PendingUpdate& pending);

}  // namespace quorvane_lib::update
