// The PDF page commands: the document record and bytes, the picker, the
// two imports and the page edits.
#pragma once

#include <memory>

#include "platform/runtime/task.h"
#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::commands::pdf {

router::Answer get_pdf_document(router::Call& call);
router::Answer read_pdf_bytes(router::Call& call);
router::Answer import_pdf(router::Call& call);
router::Answer import_pdf_bytes(router::Call& call);
router::Answer move_pdf_page(router::Call& call);
router::Answer insert_pdf_page(router::Call& call);
router::Answer delete_pdf_page(router::Call& call);
router::Answer restore_pdf_page(router::Call& call);
// Keeps its admission while the picker is open, so a quit waits for it.
platform::runtime::Task<router::Answer> pick_pdf_files(std::shared_ptr<router::Call> call);

}  // namespace quorvane_lib::commands::pdf
