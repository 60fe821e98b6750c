// What an attachment import cut short (a crash, a kill) leaves in the
// vaults: the temporary file of the copy, or a whole copy whose rows were
// never committed.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

namespace quorvane_lib::commands::task_documents {

// In the `task-files` folder of one vault (when it lies inside the vault):
// in each `<fileId>` folder, our temporary files go; in one whose id no file
// row names, every regular file goes too, and the folder once empty. Links,
// folders and folders not named like ids stay. Answers how many files went.
std::size_t remove_task_file_temporaries(const std::filesystem::path& vault, const std::set<std::string>& named_ids);

// The same for the vault of every workspace, with one log line per vault
// that had any. Run at start, once the data folder lock is ours and before
// any command can write; never fails the start.
void remove_task_file_leftovers(sqlite3* conn) noexcept;

}  // namespace quorvane_lib::commands::task_documents
