// The plain-text form of a text page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vault/inline.h"
#include "vault/markdown.h"

namespace quorvane_lib::vault {

std::string page_plain_text(const std::vector<ContentBlock>& blocks, const CollectionNames& names,
                            std::string_view numbering_style);

}  // namespace quorvane_lib::vault
