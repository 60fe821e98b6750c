// The ink layers of a page and the commands that act on a whole layer or on
// a stroke's ribbon state. Every function takes the locked connection.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/ink/ink_records.h"
#include "core/result.h"
#include "vault/records.h"

namespace quorvane_lib::commands::ink {

// The page's own layer first, then by PDF page index.
Result<std::vector<InkLayer>> load_ink_layers(sqlite3* conn, std::string_view page_id);
// Finds or creates the layer of the page and target, bringing its paper
// style and size to the given ones; revisions stay.
Result<InkLayer> ensure_ink_layer_row(sqlite3* conn, std::string_view page_id, std::optional<std::int64_t> pdf_page_index,
                                      std::string_view paper_style, double width, double height);
// In drawing order.
Result<std::vector<vault::InkStroke>> load_ink_strokes(sqlite3* conn, std::string_view layer_id);
// Hides or reveals a ribbon stroke, its writes all or nothing; gives the
// stroke's layer.
Result<std::string> set_stroke_ribbon(sqlite3* conn, std::string_view stroke_id, std::string_view ribbon);

Result<void> clear_ink_layer_locked(sqlite3* conn, std::string_view layer_id);
Result<void> set_ink_ribbon_locked(sqlite3* conn, std::string_view stroke_id, std::string_view ribbon);

}  // namespace quorvane_lib::commands::ink
