// Markdown text back into content blocks: the system's own dialect and the
// same constructs written by hand; everything else becomes paragraphs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vault/inline.h"
#include "vault/records.h"

namespace quorvane_lib::vault {

std::vector<ContentBlock> parse_page_markdown(std::string_view page_id, std::string_view text);

std::string unescape_block_start(std::string_view line);
std::string unescape_link_label(std::string_view label);
std::vector<std::string> split_table_row(std::string_view line);
bool is_table_delimiter_row(std::string_view line);

}  // namespace quorvane_lib::vault
