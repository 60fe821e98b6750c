// What a write cut short (a crash, a kill) leaves in the vaults: the
// temporary files of stored PDFs, pictures and recordings.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace quorvane_lib::vault {

// A temporary file of a blob write: `.<64 hex>.<id>.tmp` or
// `.<64 hex>.<extension>.<id>.tmp`.
bool is_blob_temporary_name(std::string_view file_name);

// Removes those files, and no other, from the `blobs` folder of one vault;
// only regular files, and only in a `blobs` folder that lies inside the
// vault. Answers how many went.
std::size_t remove_blob_temporaries(const std::filesystem::path& vault);

// The same for the vault of every workspace, with one log line per vault
// that had any. Run at start, once the data folder lock is ours and before
// any command can write; never fails the start.
void remove_blob_leftovers(sqlite3* conn) noexcept;

}  // namespace quorvane_lib::vault
