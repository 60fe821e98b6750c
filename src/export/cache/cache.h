// Rendered exports kept for the save step that follows them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace quorvane_lib::export_::cache {

struct RenderedExport {
  std::string id;
  std::string bytes;
};

// Managed state; starts empty.
struct ExportCache {
  std::mutex mutex;
  std::vector<RenderedExport> entries;
};

}  // namespace quorvane_lib::export_::cache
