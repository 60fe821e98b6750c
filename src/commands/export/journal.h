// The temporary files of exports being written into the user's folders,
// noted in the application folder before they exist, so that a start after
// a crash can take back what an interrupted save left beside the user's
// files.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvane_lib::commands::export_ {

inline constexpr std::string_view kExportJournalName = "export-temporaries";

// Managed state: the journal file and the paths it holds now. The file
// holds the paths separated by NUL bytes, written atomically; it is removed
// when nothing is in flight.
class ExportJournal {
 public:
  explicit ExportJournal(std::filesystem::path file) : file_(std::move(file)) {}

  // Notes `temporaries` before any of them is created.
  Result<void> add(const std::vector<std::filesystem::path>& temporaries);
  // Forgets them once their writes are over, whatever the outcome.
  void remove(const std::vector<std::filesystem::path>& temporaries) noexcept;

 private:
  Result<void> save_locked();

  std::mutex mutex_;
  std::filesystem::path file_;
  std::vector<std::string> entries_;
};

// At start, before any export can run: removes every file that the journal
// of an earlier run names and that is still a regular file with the name of
// one of our temporary files, then the journal (and a temporary file of the
// journal itself). Never fails the start.
void remove_export_leftovers(const std::filesystem::path& app_folder) noexcept;

}  // namespace quorvane_lib::commands::export_
