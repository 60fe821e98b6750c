// Small builders for block lists in tests.
#pragma once

#include <string>
#include <vector>

#include "vault/records.h"

namespace qvtest {

// The counter lives as long as the program, so blocks given no id become b1, b2 and so on across
// tests; parentBlockId and sortOrder are left at the record's defaults.
inline quorvane_lib::vault::ContentBlock blk(std::string type, std::string content, std::string attrs = "{}",
                                             std::string id = "") {
  quorvane_lib::vault::ContentBlock b;
  static int counter = 0;
  b.id = id.empty() ? "b" + std::to_string(++counter) : id;
  b.pageId = "p";
  b.blockType = std::move(type);
  b.content = std::move(content);
  b.attributes = std::move(attrs);
  return b;
}

}  // namespace qvtest
