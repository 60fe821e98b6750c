/*
 * Deletes what interrupted imports left in the vaults. The ids named by file rows are collected
 * first, then the vault of each workspace is cleaned against that one set. Within a vault the
 * folders are opened once, and the tests and removals go through their descriptors, so they keep
 * meaning the same folder even if a path is swapped meanwhile. An id missing from the set costs
 * its folder all regular files, so the set must be complete before the first vault is touched.
 */
#include "commands/task_documents/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "core/atomic_file.h"
#include "core/ids.h"
#include "db/statement.h"
#include "diagnostics/log.h"
#include "vault/paths.h"

namespace quorvane_lib::commands::task_documents {

namespace fs = std::filesystem;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The folder `name` inside the open folder `parent`, never through a link.
std::unique_ptr<DIR, DirCloser> open_folder_at(int parent, const char* name) {
  // With O_NOFOLLOW the call fails when the last component is a link, so a link named like an id
  // is not entered.
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  // `fdopendir` takes over the descriptor only when it succeeds; after a failure it still has to
  // be closed here.
  if (!dir) ::close(fd);
  return dir;
}

bool is_regular_at(int dir_fd, const char* name) {
  struct stat seen {};
  return ::fstatat(dir_fd, name, &seen, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(seen.st_mode);
}

// One `<fileId>` folder; `named` tells whether a file row names its id.
std::size_t clean_file_folder(DIR* folder, bool named) {
  const int fd = ::dirfd(folder);
  // Names are copied and removed after the scan: the next `readdir` may overwrite the entry, and
  // deleting while reading leaves open what the scan still returns.
  std::vector<std::string> doomed;
  while (dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // In a folder with a row only temporary names go on to the file test; without a row the name
    // does not matter.
    if ((named && !is_atomic_temporary_name(name)) || !is_regular_at(fd, entry->d_name)) continue;
    doomed.emplace_back(name);
  }
  std::size_t removed = 0;
  for (const std::string& name : doomed)
    if (::unlinkat(fd, name.c_str(), 0) == 0) ++removed;
  return removed;
}

}  // namespace

std::size_t remove_task_file_temporaries(const fs::path& vault, const std::set<std::string>& named_ids) {
  std::error_code ec;
  const fs::path root = fs::canonical(vault, ec);
  if (ec) return 0;
  const fs::path folder = fs::canonical(root / "task-files", ec);
  if (ec || !vault::lies_under(folder, root)) return 0;
  int files_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (files_fd < 0) return 0;
  std::unique_ptr<DIR, DirCloser> files(::fdopendir(files_fd));
  if (!files) {
    ::close(files_fd);
    return 0;
  }
  // Collected before any folder is removed, for the same reason as the names inside one.
  std::vector<std::string> ids;
  while (dirent* entry = ::readdir(files.get()))
    if (is_new_id(entry->d_name)) ids.emplace_back(entry->d_name);
  std::size_t removed = 0;
  for (const std::string& id : ids) {
    const bool named = named_ids.contains(id);
    if (auto dir = open_folder_at(files_fd, id.c_str())) removed += clean_file_folder(dir.get(), named);
    // Acts like `rmdir`: a folder that still holds a link or a subfolder makes it fail, and the
    // folder stays. `files_fd` belongs to `files`, which must live until this loop ends.
    if (!named) ::unlinkat(files_fd, id.c_str(), AT_REMOVEDIR);  // only once empty
  }
  return removed;
}

void remove_task_file_leftovers(sqlite3* conn) noexcept {
  try {
    // Every id any file row names, whatever its workspace: ids are unique.
    std::set<std::string> named;
    auto paths = db::query_rows_sql(conn, "SELECT file_path FROM task_document_files", db::NoParams{},
                                    db::read_columns<db::TextColumn>);
    // Stopping here is essential: going on with an empty set would make each attachment folder
    // look unnamed and delete the files in it.
    if (!paths) return;
    for (const auto& [path] : *paths) {
      const std::vector<std::string_view> parts = vault::path_parts(path);
      // For "task-files/ab12/x.pdf" the second part, "ab12", is the id.
      if (parts.size() >= 2) named.emplace(parts[1]);
    }
    auto vaults = db::query_rows_sql(conn, "SELECT vault_path FROM workspaces ORDER BY rowid", db::NoParams{},
                                     db::read_columns<db::TextColumn>);
    if (!vaults) return;
    for (const auto& [vault] : *vaults) {
      if (std::size_t removed = remove_task_file_temporaries(vault, named))
        diagnostics::log_backend_info("removed what interrupted attachment imports left in " +
                                      (fs::path(vault) / "task-files").string() + ": " + std::to_string(removed));
    }
  } catch (...) {
    // A leftover file costs disk, never the start.
  }
}

}  // namespace quorvane_lib::commands::task_documents
