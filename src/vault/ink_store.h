// A text page's own ink layer (the layer without a PDF page index) as stored.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string_view>

#include "core/result.h"
#include "vault/records.h"

namespace quorvane_lib::vault {

// None when the page has no own layer; strokes in z order.
Result<std::optional<PageInk>> load_page_ink(sqlite3* conn, std::string_view page_id);

// Stores the strokes of `ink` in the page's own layer, creating the layer from
// the ink's paper style and size when missing. A layer that already holds
// strokes is left as it is: a page file adopted again after its blocks were
// cleared would otherwise add the same strokes a second time.
Result<void> add_ink_strokes(sqlite3* conn, std::string_view page_id, const PageInk& ink);

}  // namespace quorvane_lib::vault
