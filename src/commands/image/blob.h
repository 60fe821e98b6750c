// Files stored in a vault's blobs folder under their content hash, and the
// vault-relative paths the interface names them by.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::commands::image {

// "blobs/<content hash>.<extension>" in `vault`, written once per content.
// The folder is made when missing. A file of that name and size is left
// untouched (same name, same content); anything else is replaced through a
// synced temporary file in the folder, so a crash never leaves a short file
// under the name. Gives the vault-relative path.
Result<std::string> write_blob_file(const std::filesystem::path& vault, std::string_view bytes,
                                    std::string_view content_hash, std::string_view extension);

struct VaultRelativePath {
  std::string path;                      // the plain components joined with "/"
  std::optional<std::string> extension;  // of the last one, ASCII lower case
  bool operator==(const VaultRelativePath&) const = default;
};

// Normalises a path the interface gave: "." parts and repeated or trailing
// "/" are dropped; a root, a ".." part or nothing left is refused with "not
// a path inside the vault: " and the path as given.
Result<VaultRelativePath> parse_vault_relative_path(std::string_view path);

}  // namespace quorvane_lib::commands::image
