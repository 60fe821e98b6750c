// The annotation commands and the version list and restore of PDF pages.
#pragma once

#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::commands::pdf_history {

router::Answer list_pdf_annotations(router::Call& call);
router::Answer create_pdf_annotation(router::Call& call);
router::Answer update_pdf_annotation(router::Call& call);
router::Answer delete_pdf_annotation(router::Call& call);
router::Answer list_pdf_versions(router::Call& call);
router::Answer restore_pdf_version(router::Call& call);

}  // namespace quorvane_lib::commands::pdf_history
