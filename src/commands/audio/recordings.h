// Finding the recording a link names inside a vault.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "vault/paths.h"

namespace quorvane_lib::commands::audio {

// The recording a link names: any clean vault-relative path (recordings may
// sit in any folder of the vault) of an existing regular file whose
// canonical path stays inside the canonical vault. None for a link that
// leaves the vault, a malformed path or a missing file.
std::optional<vault::VaultFile> find_recording_in_vault(const std::filesystem::path& vault,
                                                        std::string_view link);

}  // namespace quorvane_lib::commands::audio
