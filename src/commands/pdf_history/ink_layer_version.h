// The PDF-page version that an ink change records before its first write.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "core/result.h"

namespace quorvane_lib::commands::pdf_history {

// Records a version of the PDF page an ink layer belongs to, as it stands
// before the change; a page's own layer or an unknown layer records nothing.
// It runs inside the caller's savepoint or transaction and opens none itself.
Result<void> save_pdf_version_for_ink_layer(sqlite3* conn, std::string_view layer_id);

}  // namespace quorvane_lib::commands::pdf_history
