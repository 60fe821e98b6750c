/*
 * Keeps the one known update in a locked slot and turns it into what the interface gets.
 * announce_update_available builds an entry from a release, works out a download address if the
 * update is not ready, stores the entry and emits the event. read_pending_update and
 * open_pending_update_download later work from that stored entry. The address depends on the
 * package kind, which is detected from the package databases on disk.
 */
#include "update/pending_update.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "core/i18n.h"
#include "json/write.h"
#include "platform/http/http.h"
#include "platform/opener/opener.h"
#include "update/update_settings.h"

namespace quorvane_lib::update {

namespace fs = std::filesystem;

const char* install_kind_name(InstallKind kind) {
  switch (kind) {
    case InstallKind::Deb: return "deb";
    case InstallKind::Pacman: return "pacman";
    case InstallKind::Rpm: return "rpm";
  }
  return "rpm";
}

// The dpkg list file is looked for first, so it decides when both databases know the package. A
// pacman directory that cannot be opened gives Rpm, as does a search without a match.
InstallKind detect_install_kind(const fs::path& root) {
  struct stat st {};
  if (::stat((root / "var/lib/dpkg/info/quorvane.list").c_str(), &st) == 0) return InstallKind::Deb;
  std::error_code ec;
  fs::directory_iterator it(root / "var/lib/pacman/local", ec);
  if (ec) return InstallKind::Rpm;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    constexpr std::string_view kPrefix = "quorvane-";
    // The size check keeps the index inside the name, and the digit separates a version from a
    // longer package name: quorvane-1.4.0-1 has '1' at index 9 and matches, quorvane-git-5 has 'g'
    // there and does not.
    if (name.size() > kPrefix.size() && name.compare(0, kPrefix.size(), kPrefix) == 0 && name[kPrefix.size()] >= '0' &&
        name[kPrefix.size()] <= '9')
      return InstallKind::Pacman;
  }
  return InstallKind::Rpm;
}

std::string choose_download_url(const json::Value& manifest, InstallKind kind, const std::string& download_page) {
  const json::Value* downloads = manifest.is_object() ? manifest.find("downloads") : nullptr;
  const json::Value* address =
      downloads && downloads->is_object() ? downloads->find(install_kind_name(kind)) : nullptr;
  if (!address || !address->is_string()) return download_page;
  const std::string& text = address->string();
  // Only a web address reaches the opener; anything else is the page.
  if (text.empty() || platform::http::is_web_address(text)) return text;
  return download_page;
}

std::string update_info_json(const PendingUpdateEntry& entry) {
  std::string out = "{\"version\":";
  json::append_string(out, entry.version);
  out += entry.ready ? ",\"ready\":true" : ",\"ready\":false";
  out += ",\"downloadUrl\":";
  if (entry.download_url) {
    json::append_string(out, *entry.download_url);
  } else {
    out += "null";
  }
  out += entry.urgent ? ",\"urgent\":true}" : ",\"urgent\":false}";
  return out;
}

CommandError update_lock_error() { return CommandError::invalid(translate("error.lock.update")); }

bool is_appimage_launch() { return std::getenv("APPIMAGE") != nullptr; }

bool is_update_already_pending(const platform::shell::AppHandle& app, const Release& release) {
  auto pending = app->states.get<PendingUpdate>();
  if (!pending) return false;
  auto guard = pending->slot.lock();
  if (!guard || !guard->operator*()) return false;
  // Only the version is compared, so a release whose manifest changed under the same version
  // counts as already pending.
  return (**guard)->version == release.version;
}

void announce_update_available(const platform::shell::AppHandle& app, const Release& release,
                               std::optional<DownloadedPackage> package, bool ready) {
  PendingUpdateEntry entry;
  entry.version = release.version;
  // A ready update gets no address: its JSON says null, and open_pending_update_download refuses
  // it.
  if (!ready) entry.download_url = choose_download_url(release.manifest, detect_install_kind(install_kind_root()),
                                                       download_page(app));
  const json::Value* urgent = release.manifest.is_object() ? release.manifest.find("urgent") : nullptr;
  entry.urgent = urgent && urgent->is_bool() && urgent->boolean;
  entry.ready = ready;
  entry.package = std::move(package);
  // The text must be built here, because the entry is moved into the slot below.
  std::string info = update_info_json(entry);
  if (auto pending = app->states.get<PendingUpdate>()) {
    if (auto guard = pending->slot.lock()) **guard = std::move(entry);
  }
  // The slot's lock is released by now, so a listener that answers the event by reading the
  // pending update does not wait for this thread.
  if (app->ops.emit) app->ops.emit(std::nullopt, "quorvane://update-available", info);
}

Result<std::optional<std::string>> read_pending_update(PendingUpdate& pending) {
  auto guard = pending.slot.lock();
  if (!guard) return update_lock_error();
  // The first star opens the lock's result, the second the guard; what remains is the optional
  // entry, empty while no update is pending.
  if (!**guard) return std::optional<std::string>();
  return std::optional<std::string>(update_info_json(***guard));
}

Result<void> open_pending_update_download(PendingUpdate& pending) {
  std::string address;
  {
    auto guard = pending.slot.lock();
    if (!guard) return update_lock_error();
    if (!**guard || !(**guard)->download_url) return CommandError::invalid(translate("error.no_update_to_download"));
    // The address is copied so that the lock can be dropped before the opener runs.
    address = *(**guard)->download_url;
  }
  auto opened = platform::opener::open_uri(address);
  if (!opened) return CommandError::invalid(translate("error.open_download", {{"error", opened.error().message()}}));
  return ok();
}

}  // namespace quorvane_lib::update
