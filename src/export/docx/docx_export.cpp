#include "export/docx/docx_export.h"

#include "core/i18n.h"

namespace quorvane_lib::export_::docx {

// Until the Word writer lands, its command answers as unbuilt ones do.
Result<DocxDocument> render_page_docx(db::Database&, std::string_view, const scene::ExportScene&) {
  return CommandError::invalid(translate("error.command_unavailable", {{"command", std::string("render_export_docx")}}));
}

}  // namespace quorvane_lib::export_::docx
