// The image commands of text pages.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"
#include "router/call.h"

namespace quorvane_lib::commands::image {

router::Answer import_image_file(router::Call& call);
router::Answer import_image_bytes(router::Call& call);
router::Answer read_vault_image(router::Call& call);

// The body of the vault-file readers: `pageId` and `path` read, the file
// found by `resolve` under the database lock, then read without it.
using VaultFileResolver =
    std::function<Result<std::filesystem::path>(sqlite3*, std::string_view page_id, std::string_view path)>;
router::Answer serve_vault_file(router::Call& call, const VaultFileResolver& resolve);

}  // namespace quorvane_lib::commands::image
