/*
 * Stores image bytes in a vault under a name built from their content hash, and normalises
 * vault-relative paths that come from outside. The two functions don't call each other; both deal
 * in paths relative to the vault root.
 */
#include "commands/image/blob.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "core/atomic_file.h"
#include "vault/paths.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::image {

namespace fs = std::filesystem;

Result<std::string> write_blob_file(const fs::path& vault, std::string_view bytes, std::string_view content_hash,
                                    std::string_view extension) {
  std::string relative = "blobs/" + std::string(content_hash) + "." + std::string(extension);
  const fs::path folder = vault / "blobs";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return CommandError::io(ec.message());
  const fs::path target = vault / relative;
  struct stat seen {};
  // The name already stands for the content, so a regular file of equal size is taken as the same
  // one without reading it. A shorter file fails the test and is replaced.
  if (::stat(target.c_str(), &seen) == 0 && S_ISREG(seen.st_mode) &&
      static_cast<std::uint64_t>(seen.st_size) == bytes.size())
    return relative;
  QV_TRY(write_file_atomically(target, bytes));
  return relative;
}

Result<VaultRelativePath> parse_vault_relative_path(std::string_view path) {
  auto refuse = [&] { return CommandError::invalid("not a path inside the vault: " + std::string(path)); };
  if (!path.empty() && path.front() == '/') return refuse();
  const std::vector<std::string_view> parts = vault::path_parts(path);
  if (parts.empty() || std::find(parts.begin(), parts.end(), "..") != parts.end()) return refuse();
  VaultRelativePath out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.path += '/';
    out.path += parts[i];
  }
  std::string_view last = parts.back();
  std::size_t dot = last.rfind('.');
  // `dot > 0` leaves a name like ".png" without an extension. "./blobs//a.PNG" gives the path
  // "blobs/a.PNG" and the extension "png".
  if (dot != std::string_view::npos && dot > 0) out.extension = vault::ascii_lower(last.substr(dot + 1));
  return out;
}

}  // namespace quorvane_lib::commands::image
