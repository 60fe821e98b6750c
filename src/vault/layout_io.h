// The page layout read from a result row and from command arguments.
#pragma once

#include "db/statement.h"
#include "router/args.h"
#include "vault/records.h"

namespace quorvane_lib::vault {

// Four consecutive columns from `first`: layout_mode, paper_size,
// orientation (text) and margin_mm (a number). Values are not checked.
db::DbResult<PageLayout> read_page_layout_columns(const db::Row& row, int first);

// The `layout` argument of a command, read as a record; not checked.
router::ArgResult<PageLayout> parse_page_layout_arg(router::Call& call);

}  // namespace quorvane_lib::vault
