/*
 * Resolves a vault-relative path on disk and gives it back only if it still lies under the vault.
 */
#include "commands/image/vault_file.h"

#include <system_error>

#include "vault/paths.h"

namespace quorvane_lib::commands::image {

namespace fs = std::filesystem;

std::optional<fs::path> confine_to_vault(const fs::path& vault, std::string_view relative) {
  std::error_code ec;
  // The vault is resolved too, since a vault reached through a link would otherwise not match the
  // resolved file.
  fs::path root = fs::weakly_canonical(vault, ec);
  if (ec) return std::nullopt;
  // An absolute `relative` replaces the root in this join; the test below then decides on where it
  // really points.
  fs::path file = fs::weakly_canonical(root / fs::path(std::string(relative)), ec);
  if (ec || !vault::lies_under(file, root)) return std::nullopt;
  return file;
}

}  // namespace quorvane_lib::commands::image
