// The Markdown body of a text page, and the line tests shared with the
// parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/attrs.h"
#include "vault/records.h"

namespace quorvane_lib::vault {

// Collection id → collection name.
using CollectionNames = std::map<std::string, std::string>;

std::string write_page_markdown(const std::vector<ContentBlock>& blocks, const CollectionNames& names);

// The attributes of a paragraph the parser read from a line opening with an
// HTML comment. The writer writes such a paragraph back unescaped while it
// is one whole comment that reads back as itself; a typed "<!--" has no
// mark and stays escaped.
inline constexpr std::string_view kKeptCommentAttributes = R"({"htmlComment":true})";

struct ListMarker {
  std::string text;
  std::size_t contentOffset = 0;
  bool ordered = false;
};

bool needs_block_escape(std::string_view line);
std::optional<ListMarker> parse_list_marker(std::string_view line);
// True for a ticked box, false for an empty one.
std::optional<bool> parse_task_marker(std::string_view line);
bool is_thematic_break(std::string_view line);
std::optional<std::size_t> ordered_marker_digits(std::string_view line);
std::optional<std::string> parse_callout_marker(std::string_view line);
// Whether the line ends in a web address written bare (its last word holds
// "://" or "www."), which an extended autolink would stretch over a
// backslash written right after it.
bool ends_in_bare_address(std::string_view line);

std::string escape_block_start(std::string_view line);
std::vector<std::string> markdown_lines(std::string_view text);
std::string escape_link_label(std::string_view label);
std::string link_destination(std::string_view url);

std::vector<BlockAttributes> parse_blocks_attributes(const std::vector<ContentBlock>& blocks);
// The number of each ordered list item (0 for other blocks).
std::vector<std::uint64_t> ordered_list_numbers(const std::vector<ContentBlock>& blocks,
                                                const std::vector<BlockAttributes>& attrs);
std::optional<std::string> database_block_name(const BlockAttributes& attrs, const CollectionNames& names);

}  // namespace quorvane_lib::vault
