/*
 * Sweeps abandoned temporary files out of the "blobs" folder of each vault listed in the
 * workspaces table. The vault paths are gathered first, then each folder is opened once and its
 * entries are checked and removed relative to that open descriptor. Problems are passed over in
 * silence: a folder that cannot be resolved or opened counts as zero removals.
 */
#include "vault/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "core/atomic_file.h"
#include "db/statement.h"
#include "diagnostics/log.h"
#include "vault/paths.h"

namespace quorvane_lib::vault {

namespace fs = std::filesystem;

namespace {

bool is_hash(std::string_view s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_extension(std::string_view s) {
  return !s.empty() && s.size() <= 10 && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool is_blob_temporary_name(std::string_view file_name) {
  return is_atomic_temporary_name(file_name, [](std::string_view name) {
    // Either the bare 64-digit lower-case hash, or the hash, a dot and an extension of 1 to 10
    // ASCII letters or digits.
    if (name.size() == 64) return is_hash(name);
    return name.size() > 65 && name[64] == '.' && is_hash(name.substr(0, 64)) && is_extension(name.substr(65));
  });
}

std::size_t remove_blob_temporaries(const fs::path& vault) {
  std::error_code ec;
  const fs::path root = fs::canonical(vault, ec);
  if (ec) return 0;
  // Resolving links first means a "blobs" link that leads out of the vault fails the lies_under
  // test.
  const fs::path folder = fs::canonical(root / "blobs", ec);
  if (ec || !lies_under(folder, root)) return 0;
  int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (dir_fd < 0) return 0;
  // On success the stream owns the descriptor and closes it; on failure it is still ours to close.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dir_fd));
  if (!dir) {
    ::close(dir_fd);
    return 0;
  }
  std::size_t removed = 0;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (!is_blob_temporary_name(name)) continue;
    struct stat seen {};
    // A symbolic link is examined as itself, not as its target, so it is not a regular file and
    // stays.
    if (::fstatat(dir_fd, entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) continue;
    if (::unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

void remove_blob_leftovers(sqlite3* conn) noexcept {
  try {
    auto stmt = db::prepare(conn, "SELECT vault_path FROM workspaces ORDER BY rowid");
    if (!stmt) return;
    auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
    if (!rows) return;
    std::vector<std::string> vaults;
    for (;;) {
      auto row = rows.value().next();
      // A failed read ends the list like its natural end does; the vaults read so far are still
      // swept.
      if (!row || !row.value()) break;
      if (auto text = db::row_text(*row.value(), 0)) vaults.push_back(std::move(text).value());
    }
    for (const std::string& vault : vaults) {
      if (std::size_t removed = remove_blob_temporaries(vault))
        diagnostics::log_backend_info("removed the temporary files of interrupted writes in " +
                                      (fs::path(vault) / "blobs").string() + ": " + std::to_string(removed));
    }
  } catch (...) {
    // A leftover file costs disk, never the start.
  }
}

}  // namespace quorvane_lib::vault
