/*
 * Maps the relative path stored for an attachment to a place in the vault, judges by name and mode
 * bits whether opening a file needs the user's consent, and keeps the tokens of that consent. A
 * token is issued for one link and one path and is spent by the first attempt to take it. All
 * tokens sit in a map guarded by the store's mutex, and the caller passes the time in.
 */
#include "commands/task_documents/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "commands/transfer/import_file.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "vault/paths.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::task_documents {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 36> kRiskyExtensions = {
    "exe", "bat", "cmd",      "com",      "msi",  "msp",  "scr",      "pif", "cpl", "msc", "ps1", "psm1",
    "vbs", "vbe", "js",       "jse",      "wsf",  "wsh",  "jar",      "lnk", "url", "dll", "reg", "hta",
    "inf", "app", "command",  "pkg",      "dmg",  "terminal", "workflow", "scpt", "appimage", "sh", "run", "desktop"};

CommandError not_managed() { return CommandError::invalid("attachment path is not managed by the vault"); }
CommandError escapes() { return CommandError::invalid("attachment escapes the vault"); }
CommandError io_error(const std::error_code& ec) { return CommandError::io(ec.message()); }

}  // namespace

Result<fs::path> resolve_attachment_path(const fs::path& vault_path, std::string_view relative,
                                         AttachmentAccess access) {
  // The part splitter drops empty and "." parts, so a root and a leading "."
  // are refused before it runs.
  if (relative.empty() || relative.front() == '/' || relative.front() == '.') return not_managed();
  const std::vector<std::string_view> parts = vault::path_parts(relative);
  // "task-files/ab/x.pdf" gives three parts and passes; one folder more or less is refused. Only a
  // part that is exactly ".." counts as a step up, so a name such as "a..b.pdf" stays valid.
  if (parts.size() != 3 || parts[0] != "task-files" ||
      std::any_of(parts.begin(), parts.end(), [](std::string_view p) { return p == ".."; }))
    return not_managed();

  std::error_code ec;
  // The vault itself is resolved first, because the checks below compare it with resolved paths: a
  // vault reached through a link would otherwise not match its own files.
  const fs::path vault = fs::canonical(vault_path, ec);
  if (ec) return io_error(ec);
  const fs::path full = vault / parts[0] / parts[1] / parts[2];

  if (access == AttachmentAccess::Reading) {
    const fs::path canonical = fs::canonical(full, ec);
    if (ec) return io_error(ec);
    // Tested on the resolved path, so a link under `task-files` that leads out of the vault is
    // refused although its own name lies inside.
    if (!vault::lies_under(canonical, vault) || !fs::is_regular_file(canonical, ec))
      return CommandError::invalid(translate("error.attachment_missing"));
    return canonical;
  }

  // A `task-files` that links out of the vault is refused before its folder
  // would be made out there; the folder made is checked again.
  const fs::path foreseen = fs::weakly_canonical(full, ec);
  if (ec) return io_error(ec);
  if (!vault::lies_under(foreseen, vault)) return escapes();
  const fs::path folder = full.parent_path();
  fs::create_directories(folder, ec);
  if (ec) return io_error(ec);
  const fs::path made = fs::canonical(folder, ec);
  if (ec) return io_error(ec);
  if (!vault::lies_under(made, vault)) return escapes();
  return full;
}

bool is_risky_to_open(const fs::path& path) {
  std::string name = transfer::path_display_name(path.string());
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  const std::size_t dot = name.rfind('.');
  // A dot in first place starts a hidden name, not an extension, so ".profile" goes on to the mode
  // bits. "Setup.EXE. " loses its tail above and is then looked up as "exe".
  if (dot != std::string::npos && dot > 0) {
    const std::string extension = vault::ascii_lower(std::string_view(name).substr(dot + 1));
    if (std::find(kRiskyExtensions.begin(), kRiskyExtensions.end(), extension) != kRiskyExtensions.end())
      return true;
  }
  struct stat seen{};
  if (::stat(path.c_str(), &seen) != 0) return false;
  // 0111 joins the execute bits of owner, group and others: 0644 gives 0, 0744 gives 0100 and
  // counts as risky.
  return (seen.st_mode & 0111) != 0;
}

PendingOpenConfirmations& pending_open_confirmations() {
  static PendingOpenConfirmations store;
  return store;
}

bool take_open_confirmation(PendingOpenConfirmations& store, std::string_view token, std::string_view link_id,
                            const fs::path& path, OpenClock::time_point now) {
  std::lock_guard lock(store.mutex);
  auto found = store.entries.find(token);
  if (found == store.entries.end()) return false;
  // Moved out before the erase, which destroys the map's copy. The erase comes before the
  // comparison, so an attempt with the wrong link or path spends the token too.
  const PendingOpenConfirmation entry = std::move(found->second);
  store.entries.erase(found);
  // Strictly less: at exactly 120 seconds the token is refused, which agrees with the `>=` that
  // drops it when another is issued.
  return entry.link_id == link_id && entry.path == path && now - entry.issued < kOpenConfirmationLifetime;
}

std::string issue_open_confirmation(PendingOpenConfirmations& store, std::string_view link_id, const fs::path& path,
                                    OpenClock::time_point now) {
  std::lock_guard lock(store.mutex);
  // Tokens nobody answered are dropped here; without this they would pile up for the life of the
  // process.
  std::erase_if(store.entries, [&](const auto& entry) { return now - entry.second.issued >= kOpenConfirmationLifetime; });
  std::string token = new_id();
  store.entries[token] = {std::string(link_id), path, now};
  return token;
}

}  // namespace quorvane_lib::commands::task_documents
