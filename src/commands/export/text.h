// A text page rendered as plain text, or as Markdown whose pictures and
// recordings travel as attachments into folders beside the saved file.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "export/cache/cache.h"
#include "json/json.h"
#include "platform/runtime/task.h"
#include "router/call.h"

namespace quorvane_lib::commands::export_ {

namespace cache = quorvane_lib::export_::cache;

enum class TextFormat { Txt, Md };

inline auto json_mapping(json::tag<TextFormat>) {
  return json::enumeration<TextFormat>({{"txt", TextFormat::Txt}, {"md", TextFormat::Md}});
}

struct MarkdownExport {
  std::string markdown;
  std::vector<cache::ExportAttachment> attachments;  // pictures, then recordings
  std::vector<std::string> warnings;
};

// The Markdown body with its local picture and recording links pointing into
// images/ and audio/, on a loaded copy: the stored page is not changed.
Result<MarkdownExport> collect_page_attachments(sqlite3* conn, std::string_view page_id);

platform::runtime::Task<router::Answer> render_page_text(std::shared_ptr<router::Call> call);

}  // namespace quorvane_lib::commands::export_
