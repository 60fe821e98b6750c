// The PDF, Word and annotated-PDF export commands: they read their
// arguments, run the writer on the blocking pool and cache what it returns.
#pragma once

#include <memory>

#include "platform/runtime/task.h"
#include "router/call.h"

namespace quorvane_lib::commands::export_ {

platform::runtime::Task<router::Answer> render_export_pdf(std::shared_ptr<router::Call> call);
platform::runtime::Task<router::Answer> render_export_docx(std::shared_ptr<router::Call> call);
platform::runtime::Task<router::Answer> render_annotated_pdf(std::shared_ptr<router::Call> call);

}  // namespace quorvane_lib::commands::export_
