// The export commands of this module: the SVG and image renders, the font
// subsets for the interface's HTML export, reading an export back by token
// and staging text that the interface produced itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "export/cache/cache.h"
#include "platform/runtime/task.h"
#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::commands::export_ {

namespace cache = quorvane_lib::export_::cache;

platform::runtime::Task<router::Answer> render_export_svg(std::shared_ptr<router::Call> call);
platform::runtime::Task<router::Answer> render_export_image(std::shared_ptr<router::Call> call);
platform::runtime::Task<router::Answer> export_font_subset(std::shared_ptr<router::Call> call);
platform::runtime::Task<router::Answer> read_export(std::shared_ptr<router::Call> call);
router::Answer stage_export_text(router::Call& call);

// The extension must be 1 to 8 ASCII lower-case letters and digits;
// otherwise the invalid error.validation.export_extension naming it.
Result<cache::ExportResult> stage_text_export(cache::ExportCache& exports, std::string content,
                                              std::string_view extension);

}  // namespace quorvane_lib::commands::export_
