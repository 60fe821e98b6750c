// The PDF writers as the export commands call them: a laid-out scene
// printed on paper, and a page's stored PDF with its annotations drawn in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/open.h"
#include "export/scene/scene.h"

namespace quorvane_lib::export_::pdf {

struct PdfDocument {
  std::string bytes;
  std::vector<std::string> warnings;
  std::uint32_t page_count = 0;
};

// Works from the scene and the paper alone.
Result<PdfDocument> export_page_pdf(const scene::ExportScene& scene, const scene::PaperOptions& paper);

// Reads the page's stored file under the database lock, writes it again
// outside it; no warnings.
Result<PdfDocument> render_page_annotated_pdf(db::Database& database, std::string_view page_id,
                                              const std::vector<scene::AnnotatedPage>& pages);

}  // namespace quorvane_lib::export_::pdf
