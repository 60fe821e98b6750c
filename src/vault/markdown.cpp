/*
 * Writes page blocks as Markdown and holds the line tests that decide what must be escaped on the
 * way. write_page_markdown parses the attributes, numbers the ordered items, then goes through the
 * blocks in order, building a piece for each and choosing the separator before it. Most text goes
 * through markdown_lines, which escapes line starts that would open another kind of block and adds
 * hard breaks. The list stack, the last quote and the open toggle carry context from one block to
 * the next, so the order of the blocks matters.
 */
#include "vault/markdown.h"

#include <algorithm>

#include "vault/inline.h"
#include "vault/markdown_parser.h"
#include "vault/numbering.h"
#include "vault/table.h"
#include "vault/unicode.h"

namespace quorvane_lib::vault {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool is_list_block(std::string_view type) { return type == "list_item" || type == "todo"; }

std::string join(const std::vector<std::string>& lines, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.append(sep);
    out.append(lines[i]);
  }
  return out;
}

// `opens` is set for the quote's own first line, which a callout marker
// would turn into a callout.
std::string quote_lines(const std::vector<std::string>& lines, bool opens = true) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    // An empty line still gets the bare marker, as a line without one would end the quote.
    if (l.empty()) out.push_back(">");
    else if (opens && i == 0 && parse_callout_marker(l)) out.push_back("> \\" + l);
    else out.push_back("> " + l);
  }
  return join(out, "\n");
}

// Each line of a piece after `prefix`; empty lines stay empty, or take the
// bare quote marker.
std::string prefix_lines(std::string_view piece, std::string_view prefix, std::string_view empty) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = piece.find('\n', start);
    std::string_view line = piece.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (line.empty()) out += empty;
    else {
      out += prefix;
      out += line;
    }
    if (lf == std::string_view::npos) break;
    out.push_back('\n');
    start = lf + 1;
  }
  return out;
}

// A paragraph the parser took from an HTML comment, still one whole comment
// ("<!--" … its first "-->" at the end) that reads back as itself, so that
// no other text is ever written raw.
bool is_kept_comment(std::string_view content, const BlockAttributes& attrs) {
  if (!attrs.boolean("htmlComment").value_or(false) || !starts_with(content, "<!--")) return false;
  // The first "-->" must be the very end, so "<!-- a --> b" fails. Searching from 4 keeps the
  // dashes of the opener from counting as part of the closer, which makes "<!---->" the shortest
  // comment accepted.
  if (content.find("-->", 4) != content.size() - 3 || content.size() < 7) return false;
  auto back = parse_page_markdown("", content);
  return back.size() == 1 && back[0].blockType == "paragraph" && back[0].content == content &&
         back[0].attributes == kKeptCommentAttributes;
}

// Blocks the reader nests under a list item or a quote: its code blocks,
// and text that follows such a code block.
bool nests_in_text(const ContentBlock& b) {
  return b.parentBlockId && (b.blockType == "code" || b.blockType == "paragraph");
}

std::string replace_line_feeds(std::string_view s, std::string_view with) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out.append(with);
    else out.push_back(c);
  }
  return out;
}

std::string code_piece(const ContentBlock& b, const BlockAttributes& attrs) {
  // The language is cut at the first white space or backtick: a backtick is not allowed after a
  // backtick fence, and would stop it from being one.
  std::string info = attrs.string("language").value_or("");
  std::u32string cps = decode_utf8(info);
  std::size_t keep = cps.size();
  for (std::size_t i = 0; i < cps.size(); ++i)
    if (is_white_space(cps[i]) || cps[i] == U'`') {
      keep = i;
      break;
    }
  info = encode_utf8(std::u32string_view(cps).substr(0, keep));
  // The fence is one backtick longer than the longest run in the content, and at least three, so
  // no line of the code can close it. Content holding "```" gets a fence of four.
  std::size_t longest = 0, run = 0;
  for (char c : b.content) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  std::string fence(std::max<std::size_t>(3, longest + 1), '`');
  if (b.content.empty()) return fence + info + "\n" + fence;
  return fence + info + "\n" + b.content + "\n" + fence;
}

std::string table_piece(const ContentBlock& b, const BlockAttributes& attrs) {
  // The first row becomes the header line above the delimiter row, so the model must hold at least
  // one row. A column without an alignment gets plain dashes.
  TableModel t = read_table_attributes(b.content, attrs.value ? &*attrs.value : nullptr);
  auto row_line = [](const std::vector<std::string>& row) {
    std::string line = "| ";
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) line += " | ";
      line += trim(row[i]);
    }
    return line + " |";
  };
  std::vector<std::string> lines;
  lines.push_back(row_line(t.rows[0]));
  std::string delim = "|";
  for (auto a : t.align) {
    if (!a) delim += " --- |";
    else if (*a == ColumnAlign::Left) delim += " :--- |";
    else if (*a == ColumnAlign::Center) delim += " :---: |";
    else delim += " ---: |";
  }
  lines.push_back(delim);
  for (std::size_t r = 1; r < t.rows.size(); ++r) lines.push_back(row_line(t.rows[r]));
  return join(lines, "\n");
}

std::string link_piece(std::string_view prefix, std::string_view label, std::string_view url) {
  return std::string(prefix) + "[" + escape_link_label(label) + "](" + link_destination(url) + ")";
}

}  // namespace

// Counts the digits of an ordered marker: one to nine, then "." or ")". "12. a" gives 2, while ten
// digits give nothing.
std::optional<std::size_t> ordered_marker_digits(std::string_view line) {
  std::size_t d = 0;
  while (d < line.size() && line[d] >= '0' && line[d] <= '9') ++d;
  if (d >= 1 && d <= 9 && d < line.size() && (line[d] == '.' || line[d] == ')')) return d;
  return std::nullopt;
}

bool is_thematic_break(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size()) return false;
  char c = line[i];
  if (c != '*' && c != '-' && c != '_') return false;
  // Spaces and tabs may stand between the marks, so "- - -" counts three and passes; any other
  // character, even another kind of mark, fails the line.
  std::size_t count = 0;
  for (; i < line.size(); ++i) {
    if (line[i] == c) ++count;
    else if (line[i] != ' ' && line[i] != '\t') return false;
  }
  return count >= 3;
}

// Splits a line into its text and the width up to where that text begins. "-   a" gives "a" and 4,
// "10) x" gives "x" and 4. With no space after the marker, as in "-a", it is a marker only if the
// rest is blank.
std::optional<ListMarker> parse_list_marker(std::string_view line) {
  if (line.empty()) return std::nullopt;
  std::size_t len = 0;
  bool ordered = false;
  if (line[0] == '*' || line[0] == '+' || line[0] == '-') {
    len = 1;
  } else if (auto d = ordered_marker_digits(line)) {
    len = *d + 1;
    ordered = true;
  } else {
    return std::nullopt;
  }
  std::size_t n = 0;
  while (len + n < line.size() && line[len + n] == ' ') ++n;
  std::string_view after_marker = line.substr(len);
  std::string_view rest = line.substr(len + n);
  if (n == 0) {
    if (is_blank(after_marker)) return ListMarker{"", len + 1, ordered};
    return std::nullopt;
  }
  // An item without text has a width of the marker plus one, however many spaces follow.
  if (is_blank(rest)) return ListMarker{"", len + 1, ordered};
  if (n < 5) return ListMarker{std::string(rest), len + n, ordered};
  // Five or more spaces count as one space of the marker; the others stay in the text, where they
  // can open indented code.
  return ListMarker{std::string(line.substr(len + 1)), len + 1, ordered};
}

// The outer optional says whether there is a task box, the inner value whether it is ticked.
// Testing the result as a condition is therefore true for "[ ]" as well.
std::optional<bool> parse_task_marker(std::string_view line) {
  if (line.size() < 3 || line[0] != '[' || line[2] != ']') return std::nullopt;
  if (line.size() > 3 && line[3] != ' ') return std::nullopt;
  if (line[1] == ' ') return false;
  if (line[1] == 'x' || line[1] == 'X') return true;
  return std::nullopt;
}

// Takes "[!", at least one ASCII letter and "]", and returns the trimmed text after it. "[!NOTE]"
// alone returns an empty string, which still counts as a marker.
std::optional<std::string> parse_callout_marker(std::string_view line) {
  if (!starts_with(line, "[!")) return std::nullopt;
  std::size_t i = 2;
  while (i < line.size() && ((line[i] >= 'a' && line[i] <= 'z') || (line[i] >= 'A' && line[i] <= 'Z'))) ++i;
  if (i == 2 || i >= line.size() || line[i] != ']') return std::nullopt;
  return std::string(trim(line.substr(i + 1)));
}

// Looks at the last word alone; a line that ends in a space or tab has an empty one and answers
// false.
bool ends_in_bare_address(std::string_view line) {
  std::size_t start = line.find_last_of(" \t\n");
  std::string_view word = line.substr(start == std::string_view::npos ? 0 : start + 1);
  if (word.empty()) return false;
  return word.find("://") != std::string_view::npos || ascii_lower(word).find("www.") != std::string::npos;
}

bool needs_block_escape(std::string_view line) {
  std::string_view t = trim_end(line);
  if (t.empty()) return false;
  std::size_t hashes = 0;
  while (hashes < t.size() && t[hashes] == '#') ++hashes;
  if (hashes >= 1 && hashes <= 6 && (hashes == t.size() || t[hashes] == ' ' || t[hashes] == '\t')) return true;
  if (t[0] == '>' || t[0] == '|') return true;
  if (starts_with(t, "```") || starts_with(t, "~~~")) return true;
  if (starts_with(t, "$$")) return true;
  // Ten characters are enough to hold the longest of these prefixes, so a long line is not lowered
  // whole.
  std::string lower = ascii_lower(t.substr(0, 10));
  for (std::string_view p : {"<details", "</details", "<summary", "</summary", "<!--"})
    if (starts_with(lower, p)) return true;
  if (is_thematic_break(t)) return true;
  // Under a paragraph line a row of "=" or of "-" makes it a heading.
  if (t.find_first_not_of('=') == std::string_view::npos) return true;
  // Catches "--", which is too short for a thematic break and is not a list marker either.
  if (t.find_first_not_of('-') == std::string_view::npos) return true;
  return parse_list_marker(t).has_value();
}

std::string escape_block_start(std::string_view line) {
  if (!needs_block_escape(line)) return std::string(line);
  // In an ordered marker the backslash goes before the punctuation, since Markdown does not let it
  // escape a digit: "1. a" becomes "1\. a". Other lines take it in front, as in "\# a". "1.5 kg"
  // is no marker and was returned unchanged above.
  if (auto d = ordered_marker_digits(line))
    return std::string(line.substr(0, *d)) + "\\" + std::string(line.substr(*d));
  return "\\" + std::string(line);
}

// Returns at least one line, empty for empty text, which callers rely on when they read the first.
// Leading white space is dropped so that it cannot turn a line into indented code.
std::vector<std::string> markdown_lines(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    lines.push_back(escape_block_start(trim_start(line)));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  // The hard-break backslash ends every line but the last, except the lines
  // that open the text as link definitions: glued on, it would become part
  // of the address (or spoil the title) for every CommonMark reader.
  std::size_t i = 0;
  // A line that only the added backslash would turn into a definition is left alone too. The index
  // is kept, so the next loop starts at the first line that is not part of this opening run.
  for (; i + 1 < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty() || l[0] != '[' || (!parse_link_definition(l) && !parse_link_definition(l + "\\"))) break;
  }
  // After a bare address the break is two spaces, which every reader ends
  // the address at.
  for (; i + 1 < lines.size(); ++i) lines[i] += ends_in_bare_address(lines[i]) ? "  " : "\\";
  return lines;
}

std::string escape_link_label(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    if (c == '[' || c == ']' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// An address with white space, parentheses, angle brackets or a backslash goes inside "<" and ">",
// where parentheses need no escape: "a (1).png" becomes "<a (1).png>". An empty one is written
// "<>".
std::string link_destination(std::string_view url) {
  if (url.empty()) return "<>";
  bool wrap = false;
  for (char32_t c : decode_utf8(url))
    if (is_white_space(c) || c == U'(' || c == U')' || c == U'<' || c == U'>' || c == U'\\') wrap = true;
  if (!wrap) return std::string(url);
  std::string out = "<";
  for (char c : url) {
    if (c == '<' || c == '>' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + ">";
}

std::vector<BlockAttributes> parse_blocks_attributes(const std::vector<ContentBlock>& blocks) {
  std::vector<BlockAttributes> out;
  out.reserve(blocks.size());
  for (const auto& b : blocks) out.push_back(parse_block_attributes(b.attributes));
  return out;
}

std::vector<std::uint64_t> ordered_list_numbers(const std::vector<ContentBlock>& blocks,
                                                const std::vector<BlockAttributes>& attrs) {
  // Blocks other than ordered list items keep the number 0. Ordered items at depths 0, 1, 1, 0 get
  // 1, 1, 2, 2.
  std::vector<std::uint64_t> numbers(blocks.size(), 0);
  std::vector<std::uint64_t> counters;
  // The last list item at each depth of the current run: a block nested in
  // one of them leaves the run going.
  std::vector<std::string_view> level_ids;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& b = blocks[i];
    if (nests_in_text(b) && std::find(level_ids.begin(), level_ids.end(), *b.parentBlockId) != level_ids.end())
      continue;
    if (b.blockType == "todo") {
      std::size_t d = static_cast<std::size_t>(list_indent(attrs[i]));
      level_ids.resize(std::min(d, level_ids.size()));
      level_ids.push_back(b.id);
    } else if (b.blockType != "list_item") {
      level_ids.clear();
    }
    if (blocks[i].blockType != "list_item") {
      counters.clear();
      continue;
    }
    std::uint64_t d = list_indent(attrs[i]);  // capped, so the resize stays small
    // Shrinking to this depth forgets the deeper counters, so a sublist under the next item starts
    // at 1 again.
    counters.resize(d + 1, 0);
    level_ids.resize(std::min<std::size_t>(d, level_ids.size()));
    level_ids.push_back(b.id);
    if (attrs[i].boolean("ordered").value_or(false)) {
      counters[d] += 1;
      numbers[i] = counters[d];
    } else {
      // A bullet between ordered items of the same depth restarts their count.
      counters[d] = 0;
    }
  }
  return numbers;
}

std::optional<std::string> database_block_name(const BlockAttributes& attrs, const CollectionNames& names) {
  auto id = attrs.string("collectionId");
  if (!id) return std::nullopt;
  auto it = names.find(*id);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

std::string write_page_markdown(const std::vector<ContentBlock>& blocks, const CollectionNames& names) {
  auto attrs = parse_blocks_attributes(blocks);
  auto numbers = ordered_list_numbers(blocks, attrs);
  std::optional<std::vector<numbering::HeadingOutlineEntry>> outline;
  // For each open list item, the column where its text begins. It is kept the same length as
  // stack_ids, and nested content is indented by it.
  std::vector<std::size_t> stack;
  std::vector<std::string_view> stack_ids;  // the item of each stack entry
  // The quote or callout written last, while only its nested blocks follow.
  std::optional<std::string_view> quote;
  // prev_list says the last piece was a list item. pending_break says a list written next would
  // run into an earlier one that the blocks had kept apart.
  bool prev_list = false, pending_break = false, toggle_open = false;
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& b = blocks[i];
    const auto& a = attrs[i];
    // A view compares lengths first: most blocks fall through many types.
    const std::string_view type = b.blockType;
    const std::string& c = b.content;
    bool list = is_list_block(type);
    // A code block or text nested in a list item still on the stack, or in
    // the quote just written, is written inside it.
    if (nests_in_text(b)) {
      auto at = std::find(stack_ids.begin(), stack_ids.end(), *b.parentBlockId);
      bool in_item = at != stack_ids.end();
      if (in_item || quote == *b.parentBlockId) {
        bool code = type == "code";
        if (!code && is_blank(c)) continue;
        std::string piece = code ? code_piece(b, a) : join(markdown_lines(c), "\n");
        if (in_item) {
          std::size_t k = static_cast<std::size_t>(at - stack_ids.begin());
          // Writing at this item's level closes the deeper ones, so a later item cannot be nested
          // in them.
          stack.resize(k + 1);
          stack_ids.resize(k + 1);
          // A fence can follow the item's text directly, but a paragraph needs a blank line or it
          // would continue that text.
          out += code ? "\n" : "\n\n";
          out += prefix_lines(piece, std::string(stack[k], ' '), "");
        } else {
          out += "\n";
          out += code ? prefix_lines(piece, "> ", ">") : ">\n" + quote_lines(markdown_lines(c), false);
        }
        pending_break = false;
        continue;
      }
    }
    // Nested blocks that found their parent have already moved on, so reaching this point means
    // the quote is over. A nested block whose parent is not open is written as an ordinary block.
    quote.reset();
    if (!list) {
      stack.clear();
      stack_ids.clear();
    }
    // An open toggle takes in the blocks after it until a heading, another toggle or the end of
    // the page.
    if (toggle_open && (type == "heading" || type == "toggle")) {
      if (!out.empty()) out += "\n\n";
      out += "</details>";
      toggle_open = false;
      prev_list = false;
    }
    std::string piece;
    if (list) {
      std::uint64_t wanted = list_indent(a);
      // An item can be at most one level below the open ones: an indent of 3 after a single item
      // at depth 0 gives depth 1.
      std::size_t depth = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, stack.size()));
      stack.resize(depth);
      std::size_t base = depth > 0 ? stack.back() : 0;
      std::string marker;
      std::size_t width;
      if (type == "todo") {
        marker = a.boolean("checked").value_or(false) ? "- [x]" : "- [ ]";
        width = 2;
      } else {
        marker = a.boolean("ordered").value_or(false) ? std::to_string(numbers[i]) + "." : "-";
        width = marker.size() + 1;
      }
      stack.push_back(base + width);
      stack_ids.resize(depth);
      stack_ids.push_back(b.id);
      auto lines = markdown_lines(c);
      if (type == "list_item" && parse_task_marker(lines[0])) lines[0].insert(0, "\\");
      piece = std::string(base, ' ') + marker;
      if (!lines[0].empty()) piece += " " + lines[0];
      for (std::size_t k = 1; k < lines.size(); ++k) piece += "\n" + std::string(base + width, ' ') + lines[k];
    } else if (type == "heading") {
      int level = heading_level(a);
      // A heading has to stay on one line, so its line feeds become spaces.
      std::string text = replace_line_feeds(trim(c), " ");
      piece = std::string(level, '#');
      if (!text.empty()) piece += " " + text;
    } else if (type == "quote") {
      piece = quote_lines(markdown_lines(c));
      quote = b.id;
    } else if (type == "callout") {
      // The marker has a line of its own and the text follows in quoted lines; with no text the
      // marker stands alone.
      auto lines = markdown_lines(c);
      if (lines.size() == 1 && lines[0].empty()) piece = "> [!NOTE]";
      else piece = "> [!NOTE]\n" + quote_lines(lines);
      quote = b.id;
    } else if (type == "code") {
      piece = code_piece(b, a);
    } else if (type == "equation") {
      piece = c.empty() ? "$$\n$$" : "$$\n" + c + "\n$$";
    } else if (type == "divider") {
      piece = "---";
    } else if (type == "page_break") {
      piece = "<div style=\"page-break-after: always;\"></div>";
    } else if (type == "toggle") {
      bool collapsed = a.boolean("collapsed").value_or(false);
      piece = std::string("<details") + (collapsed ? "" : " open") + ">\n<summary>" + std::string(trim(c)) +
              "</summary>";
      toggle_open = true;
    } else if (type == "image") {
      piece = link_piece("!", c, a.string("url").value_or(""));
    } else if (type == "audio") {
      piece = link_piece("", is_blank(c) ? std::string_view("Audio recording") : std::string_view(c),
                         a.string("url").value_or(""));
    } else if (type == "bookmark" || type == "embed") {
      std::string url = a.string("url").value_or("");
      // Without a caption the address itself is the label, so the link still shows something to
      // follow.
      piece = link_piece("", is_blank(c) ? std::string_view(url) : std::string_view(c), url);
    } else if (type == "mention") {
      piece = "[[" + std::string(trim(c)) + "]]";
    } else if (type == "database") {
      auto name = database_block_name(a, names);
      piece = name ? "*Database: " + *name + "*" : "*Database*";
    } else if (type == "columns") {
      std::vector<std::string> cols;
      std::size_t start = 0;
      const std::string_view sep = "\n---column---\n";
      // Columns are written one under another with a blank line between them, and blank ones are
      // dropped.
      while (true) {
        std::size_t at = c.find(sep, start);
        std::string_view col = std::string_view(c).substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!is_blank(col)) cols.push_back(join(markdown_lines(col), "\n"));
        if (at == std::string::npos) break;
        start = at + sep.size();
      }
      piece = join(cols, "\n\n");
    } else if (type == "table") {
      piece = table_piece(b, a);
    } else if (type == "toc") {
      // The outline is built at the first table of contents and reused by later ones.
      if (!outline) outline = numbering::heading_outline(blocks);
      std::vector<std::string> lines;
      for (const auto& e : *outline)
        lines.push_back(std::string(2 * e.depth, ' ') + "- [" + escape_link_label(e.text) + "](#" + e.anchor + ")");
      piece = join(lines, "\n");
    } else if (type == "paragraph" && !b.parentBlockId && is_kept_comment(c, a)) {
      piece = c;
    } else {
      // Types not named above are written as paragraphs too. Blank text leaves the piece empty.
      if (!is_blank(c)) piece = join(markdown_lines(c), "\n");
    }
    // A block that writes nothing still separated two lists, so the gap is remembered for the next
    // list item.
    if (piece.empty()) {
      pending_break = pending_break || prev_list;
      prev_list = false;
      continue;
    }
    // The empty comment keeps two lists from merging into one. A table of contents is itself
    // written as a list, so it needs this after a list item, and a list needs it after a table of
    // contents.
    if ((list && pending_break) || (type == "toc" && prev_list)) {
      if (!out.empty()) out += "\n\n";
      out += "<!-- -->\n\n";
    } else if (!out.empty()) {
      // Items of one list follow each other without a blank line; other pieces are set apart by
      // one.
      out += (prev_list && list) ? "\n" : "\n\n";
    }
    out += piece;
    prev_list = list;
    pending_break = type == "toc";
  }
  // Closes a toggle that reached the end of the page. Output that holds anything ends in a line
  // feed, and a page that wrote nothing stays an empty string.
  if (toggle_open) {
    if (!out.empty()) out += "\n\n";
    out += "</details>\n";
  } else if (!out.empty()) {
    out += "\n";
  }
  return out;
}

}  // namespace quorvane_lib::vault
