#include "commands/export/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/atomic_file.h"
#include "core/read_file.h"
#include "diagnostics/log.h"

namespace quorvane_lib::commands::export_ {

namespace fs = std::filesystem;

namespace {

// Our own file only: a regular file (no link followed) with the name form of
// write_file_atomically's temporary files.
bool remove_if_ours(const fs::path& path) {
  if (!is_atomic_temporary_name(path.filename().native())) return false;
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace

Result<void> ExportJournal::add(const std::vector<fs::path>& temporaries) {
  std::lock_guard lock(mutex_);
  for (const fs::path& path : temporaries) entries_.push_back(path.native());
  return save_locked();
}

void ExportJournal::remove(const std::vector<fs::path>& temporaries) noexcept {
  try {
    std::lock_guard lock(mutex_);
    for (const fs::path& path : temporaries) {
      auto at = std::find(entries_.begin(), entries_.end(), path.native());
      if (at != entries_.end()) entries_.erase(at);
    }
    if (auto saved = save_locked(); !saved)
      diagnostics::log_backend_warning("cannot update the list of exports in progress: " +
                                       fmt_command_error(saved.error()));
  } catch (...) {
    // The worst left is a stale entry, which names nothing at the next start.
  }
}

Result<void> ExportJournal::save_locked() {
  if (entries_.empty()) {
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return CommandError::io_errno(errno);
    return ok();
  }
  std::string content;
  for (const std::string& entry : entries_) content.append(entry).push_back('\0');
  return write_file_atomically(file_, content);
}

void remove_export_leftovers(const fs::path& app_folder) noexcept {
  try {
    const fs::path file = app_folder / kExportJournalName;
    std::size_t removed = 0;
    if (std::optional<std::string> content = read_whole_file(file, LinkPolicy::Refuse)) {
      std::string_view rest = *content;
      while (!rest.empty()) {
        std::size_t end = rest.find('\0');
        if (end == std::string_view::npos) break;  // a cut entry is no path
        std::string_view entry = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (!entry.empty() && entry.front() == '/' && remove_if_ours(fs::path(std::string(entry)))) ++removed;
      }
      if (removed)
        diagnostics::log_backend_info("removed the temporary files of interrupted exports: " +
                                      std::to_string(removed));
    }
    ::unlink(file.c_str());
    // A journal write cut short leaves its own temporary file.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(app_folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (is_atomic_temporary_name(name, [](std::string_view inner) { return inner == kExportJournalName; }))
        remove_if_ours(entry.path());
    }
  } catch (...) {
    // A leftover file costs disk, never the start.
  }
}

}  // namespace quorvane_lib::commands::export_
