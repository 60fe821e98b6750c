// PDF pages deleted with an undo still possible.
#pragma once

#include <string>
#include <vector>

#include "core/poison.h"

namespace quorvane_lib::commands::pdf {

struct DeletedPdfPage {
  std::string page_id;
  std::string token;
};

// Managed state; starts empty.
struct DeletedPdfPages {
  Poisonable<std::vector<DeletedPdfPage>> pages;
};

}  // namespace quorvane_lib::commands::pdf
