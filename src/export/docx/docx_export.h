// The Word writer as its export command calls it: the page's stored blocks,
// with the scene for the drawings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/open.h"
#include "export/scene/scene.h"

namespace quorvane_lib::export_::docx {

struct DocxDocument {
  std::string bytes;
  std::vector<std::string> warnings;
};

// Reads the blocks and the heading numbering under the database lock and
// builds the document outside it.
Result<DocxDocument> render_page_docx(db::Database& database, std::string_view page_id,
                                      const scene::ExportScene& scene);

}  // namespace quorvane_lib::export_::docx
