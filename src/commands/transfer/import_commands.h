// The page import commands: picking files, importing one by path, and one
// sent as a raw body.
#pragma once

#include <memory>

#include "platform/dialogs/pickers.h"
#include "platform/runtime/task.h"
#include "router/call.h"

namespace quorvane_lib::commands::transfer {

// Shows the picker without holding a thread and answers the chosen paths as
// a JSON array ([] when cancelled); an entry that is no local path is
// error.unusable_file_path.
platform::runtime::Task<router::Answer> answer_picked_paths(platform::dialogs::PickerRequest request);

platform::runtime::Task<router::Answer> pick_page_import_files(std::shared_ptr<router::Call> call);
platform::runtime::Task<router::Answer> import_page_file(std::shared_ptr<router::Call> call);
platform::runtime::Task<router::Answer> import_page_bytes(std::shared_ptr<router::Call> call);

}  // namespace quorvane_lib::commands::transfer
