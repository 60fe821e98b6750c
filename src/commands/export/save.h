// Saving a cached export to a file the user picks, with its attachment files
// beside it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "export/cache/cache.h"
#include "platform/dialogs/pickers.h"
#include "platform/runtime/task.h"
#include "router/call.h"

namespace quorvane_lib::commands::export_ {

namespace cache = quorvane_lib::export_::cache;

// The label of the save dialog's one filter, in the interface language.
std::string export_save_filter(std::string_view extension);

// A file-name stem made of the suggested name: forbidden and control
// characters become spaces, white space runs one space, at most 120
// characters, no trailing dots or spaces, "Untitled" when nothing is left
// and "_" after a reserved device name.
std::string trim_export_file_name(std::string_view suggested);

// The save dialog of an export: title, proposed name and one filter.
platform::dialogs::PickerRequest export_save_request(std::string_view suggested_name, std::string_view extension);

// Writes each attachment under `folder`, leaving one whose contents are
// already in place untouched. Every name is checked before anything is
// written: a rooted name or one with an empty, "." or ".." part is refused.
// `temporaries`, when given, holds the temporary path of each attachment in
// order (from atomic_temporary_path).
Result<void> write_export_files(const std::filesystem::path& folder,
                                const std::vector<cache::ExportAttachment>& attachments,
                                const std::vector<std::filesystem::path>& temporaries = {});

class ExportJournal;

// The attachments, then the export itself, beside each other; with a
// journal, their temporary paths are noted in it while they are written.
Result<void> write_saved_export(const std::filesystem::path& path, const std::string& bytes,
                                const std::vector<cache::ExportAttachment>& attachments,
                                ExportJournal* journal = nullptr);

platform::runtime::Task<router::Answer> save_export(std::shared_ptr<router::Call> call);

}  // namespace quorvane_lib::commands::export_
