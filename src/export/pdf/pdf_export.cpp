#include "export/pdf/pdf_export.h"

#include "core/i18n.h"

namespace quorvane_lib::export_::pdf {

namespace {

// Until the PDF writers land, their commands answer as unbuilt ones do.
CommandError not_built(std::string_view command) {
  return CommandError::invalid(translate("error.command_unavailable", {{"command", std::string(command)}}));
}

}  // namespace

Result<PdfDocument> export_page_pdf(const scene::ExportScene&, const scene::PaperOptions&) {
  return not_built("render_export_pdf");
}

Result<PdfDocument> render_page_annotated_pdf(db::Database&, std::string_view,
                                              const std::vector<scene::AnnotatedPage>&) {
  return not_built("render_annotated_pdf");
}

}  // namespace quorvane_lib::export_::pdf
