/*
 * Turns a link into its parsed vault-relative path together with the canonical file it leads to;
 * unlike resolve_recording_file, it makes no check of the extension itself.
 */
#include "commands/audio/recordings.h"

#include <utility>

#include "commands/image/blob.h"

namespace quorvane_lib::commands::audio {

std::optional<vault::VaultFile> find_recording_in_vault(const std::filesystem::path& vault, std::string_view link) {
  auto relative = image::parse_vault_relative_path(link);
  if (!relative) return std::nullopt;
  auto source = vault::canonical_vault_file(vault, relative->path);
  if (!source) return std::nullopt;
  return vault::VaultFile{std::move(relative->path), std::move(*source)};
}

}  // namespace quorvane_lib::commands::audio
