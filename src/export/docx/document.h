// A page as a Word document: the walk over its stored blocks, then the
// document set-up and the package.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "export/docx/docx_export.h"
#include "export/docx/lists.h"
#include "export/docx/writer.h"
#include "export/scene/scene.h"
#include "vault/records.h"

namespace quorvane_lib::export_::docx {

// The section, defaults, numbering and styles every export carries, around
// the body.
Document docx_document_setup(std::vector<BodyChild> body, const DocxBuildState& state);

// The package parts before packing, and the warnings.
struct DocxParts {
  std::vector<PackagePart> parts;
  std::vector<std::string> warnings;
};
Result<DocxParts> build_docx_parts(const std::vector<vault::ContentBlock>& blocks, std::string_view heading_numbering,
                                   const scene::ExportScene& scene);

Result<DocxDocument> build_docx_document(const std::vector<vault::ContentBlock>& blocks,
                                         std::string_view heading_numbering, const scene::ExportScene& scene);

}  // namespace quorvane_lib::export_::docx
