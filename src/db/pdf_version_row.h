// The recorded PDF version as a restore reads it; the statement lives with
// the other PDF statements in db/statement.cpp.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "db/statement.h"

namespace quorvane_lib::db {

struct PdfVersionRow {
  std::string page_id;
  std::string file_path;
  std::string content_hash;
  std::int64_t byte_size = 0;
  std::string rows;
};
DbResult<PdfVersionRow> load_pdf_version_row(sqlite3* handle, std::string_view version_id);

}  // namespace quorvane_lib::db
