/*
 * Renders a page's blocks as one plain text, in block order. Attributes and list numbers are
 * computed for all blocks up front and read by block index, while heading numbers are looked up by
 * block id. Each block is reduced to a piece according to its type, blank pieces are mostly
 * dropped, and the rest are joined with a line break between neighbouring list items and a blank
 * line elsewhere.
 */
#include "vault/plain_text.h"

#include <optional>

#include "vault/numbering.h"
#include "vault/table.h"
#include "vault/unicode.h"

namespace quorvane_lib::vault {

namespace {

// List items pass a line feed plus indent as `with`, to align their further lines; headings and
// table cells pass a space, to stay on one line.
std::string replace_line_feeds(std::string_view s, std::string_view with) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\n') out.append(with);
    else out.push_back(c);
  }
  return out;
}

}  // namespace

std::string page_plain_text(const std::vector<ContentBlock>& blocks, const CollectionNames& names,
                            std::string_view numbering_style) {
  auto attrs = parse_blocks_attributes(blocks);
  auto numbers = ordered_list_numbers(blocks, attrs);
  auto heading_numbers = numbering::number_headings(numbering_style, blocks);
  // Built at the first "toc" block and reused by later ones, so a page without a table of contents
  // does not pay for it.
  std::optional<std::vector<numbering::HeadingOutlineEntry>> outline;
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& b = blocks[i];
    const auto& a = attrs[i];
    const std::string& type = b.blockType;
    const std::string& c = b.content;
    bool list = type == "list_item" || type == "todo";
    std::string piece;
    if (list) {
      std::uint64_t depth = list_indent(a);  // capped: no allocation for absurd depths
      std::string prefix(2 * depth, ' ');
      std::string marker;
      if (type == "todo") marker = a.boolean("checked").value_or(false) ? "[x] " : "[ ] ";
      else if (a.boolean("ordered").value_or(false)) marker = std::to_string(numbers[i]) + ". ";
      else marker = "- ";
      // Further lines of an item start under its text, not under its marker. At depth 1 with the
      // marker "10. " they get 2 + 4 = 6 spaces.
      std::string text = replace_line_feeds(rich_text_to_plain(c), "\n" + prefix + std::string(marker.size(), ' '));
      // Trimming comes after joining, so an item without text keeps its marker but loses the space
      // behind it.
      piece = std::string(trim_end(prefix + marker + text));
    } else if (type == "heading") {
      std::string text = replace_line_feeds(rich_text_to_plain(c), " ");
      auto it = heading_numbers.find(b.id);
      // A heading missing from the map is printed without a number.
      piece = it != heading_numbers.end() ? it->second + " " + text : text;
    } else if (type == "callout") {
      const json::Value* icon = a.get("icon");
      std::string text = rich_text_to_plain(c);
      // An icon stored as an empty string means no icon, whereas a missing icon or one that is not
      // a string gets the default symbol below.
      if (icon && icon->is_string() && icon->string().empty()) piece = text;
      else if (icon && icon->is_string()) piece = std::string(trim_end(icon->string() + " " + text));
      else piece = std::string(trim_end("\U0001F4A1 " + text));
    } else if (type == "code" || type == "equation") {
      // Taken as stored, because characters that look like inline markup are part of the code or
      // formula.
      piece = c;
    } else if (type == "divider") {
      piece = "---";
    } else if (type == "page_break") {
      piece = "\f";
    } else if (type == "image") {
      // The caption wins over the address. With neither, the piece is empty and the block is
      // skipped below.
      piece = is_blank(c) ? a.string("url").value_or("") : rich_text_to_plain(c);
    } else if (type == "bookmark" || type == "embed") {
      std::string t = rich_text_to_plain(c);
      std::string u = a.string("url").value_or("");
      // The address is printed once when the link text is blank or merely repeats it.
      piece = (is_blank(t) || t == u) ? u : t + " (" + u + ")";
    } else if (type == "mention") {
      piece = std::string(trim(c));
    } else if (type == "database") {
      auto name = database_block_name(a, names);
      piece = name ? "Database: " + *name : "Database";
    } else if (type == "columns") {
      const std::string_view sep = "\n---column---\n";
      std::size_t start = 0;
      while (true) {
        std::size_t at = c.find(sep, start);
        std::string_view col =
            std::string_view(c).substr(start, at == std::string::npos ? std::string::npos : at - start);
        std::string reduced = rich_text_to_plain(trim(col));
        // A column that reduces to nothing is left out along with its separator, so it leaves no
        // gap between its neighbours.
        if (!reduced.empty()) {
          if (!piece.empty()) piece += "\n\n";
          piece += reduced;
        }
        if (at == std::string::npos) break;
        start = at + sep.size();
      }
    } else if (type == "table") {
      TableModel t = read_table_attributes(c, a.value ? &*a.value : nullptr);
      for (std::size_t r = 0; r < t.rows.size(); ++r) {
        if (r) piece += "\n";
        for (std::size_t k = 0; k < t.rows[r].size(); ++k) {
          if (k) piece += "\t";
          // Line feeds within a cell become spaces, since here a line feed ends a row and a tab
          // ends a cell.
          piece += replace_line_feeds(rich_text_to_plain(trim(split_table_cell_breaks(t.rows[r][k]))), " ");
        }
      }
    } else if (type == "toc") {
      if (!outline) outline = numbering::heading_outline(blocks);
      for (std::size_t k = 0; k < outline->size(); ++k) {
        const auto& e = (*outline)[k];
        if (k) piece += "\n";
        // Two spaces per outline level: an entry at depth 2 starts with 4.
        piece += std::string(2 * e.depth, ' ');
        auto it = heading_numbers.find(e.blockId);
        if (it != heading_numbers.end()) piece += it->second + " ";
        piece += e.text;
      }
    } else {
      piece = rich_text_to_plain(c);
    }
    // List items stay even without text, as their marker still shows. A page break is exempt
    // because its piece is a lone form feed, which a blank test may drop.
    if (!list && type != "page_break" && is_blank(piece)) continue;
    if (!out.empty()) {
      // This looks at the block before, not at the last piece written. Two items with an empty
      // paragraph between them are thus set apart by a blank line, although the paragraph itself
      // was skipped.
      bool prev_list = i > 0 && (blocks[i - 1].blockType == "list_item" || blocks[i - 1].blockType == "todo");
      out += (list && prev_list) ? "\n" : "\n\n";
    }
    out += piece;
  }
  // A page on which nothing was written gives an empty string, not a lone line feed.
  if (!out.empty()) out += "\n";
  return out;
}

}  // namespace quorvane_lib::vault
