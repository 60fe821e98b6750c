// Confining a vault-relative path to its vault on disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvane_lib::commands::image {

// `relative` joined to the vault, with links followed as far as the path
// exists; none when the result lies outside the vault's own resolved form.
std::optional<std::filesystem::path> confine_to_vault(const std::filesystem::path& vault, std::string_view relative);

}  // namespace quorvane_lib::commands::image
