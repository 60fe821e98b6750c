#include "vault/markdown_parser.h"

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_map>

#include "json/write.h"
#include "vault/attrs.h"
#include "vault/markdown.h"
#include "vault/unicode.h"

namespace quorvane_lib::vault {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string json_string(std::string_view s) {
  std::string out;
  json::append_string(out, s);
  return out;
}

// `ItemBody`: a list item whose text ended with a code block nested under
// it; its further lines become more blocks of the item.
enum class Open { None, Paragraph, ListItem, ItemBody };

// An enclosing list item: the column where its text starts, and its block.
struct ListLevel {
  std::size_t column;
  std::size_t block;
};

struct MarkdownParseState {
  Open open = Open::None;
  std::size_t content_column = 0;
  std::size_t open_index = 0;
  // The list item that the open text, or the item body, belongs to.
  std::size_t owner = 0;
  // The open paragraph is an HTML comment still waiting for its "-->".
  bool in_comment = false;
  std::size_t blank_lines = 0;
  std::vector<ListLevel> list_columns;
  std::vector<ContentBlock> out;
  std::string page_id;
  // The definitions the text may hold, gathered before reading, so that a
  // block's references resolve as soon as the block is complete, while its
  // text is at hand. `defined` holds the first of each label that reading
  // found where a definition stands; if a reference took one that reading
  // did not find, the text is read again with these.
  LinkReferences* refs = nullptr;
  std::unordered_map<std::string, std::string> defined;
  // Each definition read, and the paragraph it stands as: a definition no
  // reference used stays as text.
  struct Definition {
    std::size_t block;
    std::string label;
    bool first;  // the definition of its label that references take
  };
  std::vector<Definition> definitions;
  // The last block holds a "[" and may still take more lines; only the last
  // block can.
  bool last_bracketed = false;
};

void settle_last(MarkdownParseState& st);

void push_block(MarkdownParseState& st, ContentBlock block) {
  settle_last(st);
  block.sortOrder = static_cast<std::int64_t>(st.out.size());
  st.last_bracketed = block.content.find('[') != std::string::npos;
  st.out.push_back(std::move(block));
}

void push_parsed_block(MarkdownParseState& st, std::string_view type, std::string content, std::string attributes) {
  push_block(st, new_content_block(st.page_id, type, std::move(content), std::move(attributes)));
}

// A block nested under the list item or quote at `parent`.
void push_child(MarkdownParseState& st, std::size_t parent, std::string_view type, std::string content,
                std::string attributes) {
  ContentBlock block = new_content_block(st.page_id, type, std::move(content), std::move(attributes));
  block.parentBlockId = st.out[parent].id;
  push_block(st, std::move(block));
}

// The end of a line that a following line continues: the hard break the
// writer put there (a backslash, or two spaces after an address), or none.
void drop_line_break(std::string& content) {
  if (!content.empty() && content.back() == '\\') {
    content.pop_back();
    return;
  }
  std::size_t n = content.size();
  if (n >= 3 && content[n - 1] == ' ' && content[n - 2] == ' ' && content[n - 3] != ' ' &&
      ends_in_bare_address(std::string_view(content).substr(0, n - 2)))
    content.resize(n - 2);
}

// A line's indentation column (a space adds 1, a tab moves to the next
// multiple of 4, anything else stops) and the line without its leading
// white space, in one pass over the usual spaces and tabs.
struct LineStart {
  std::size_t indent = 0;
  std::string_view text;
};

LineStart line_start(std::string_view line) {
  LineStart out;
  std::size_t i = 0;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ') out.indent += 1;
    else if (c == '\t') out.indent = (out.indent / 4 + 1) * 4;
    else break;
  }
  out.text = line.substr(i);
  // Other white space (a carriage return, a form feed, a no-break space…)
  // ends the indentation but not the trim.
  if (!out.text.empty()) {
    auto c = static_cast<unsigned char>(out.text[0]);
    if (c >= 0x80 || (c >= 0x09 && c <= 0x0D)) out.text = trim_start(out.text);
  }
  return out;
}

// `unescape_block_start` of a line as at most two pieces of it, so that a
// caller appending it copies the text once.
struct Unescaped {
  std::string_view first;
  std::string_view rest;
};

// Whether a line ends the paragraph or list item above it. The writer also
// escapes a row of two dashes, which only counts under a paragraph line (as
// its underline); anywhere else it continues the text.
bool interrupts(std::string_view text) { return trim_end(text) != "--" && needs_block_escape(text); }

// The writer's test on a line as written: a line that is not a block's last
// still ends in the hard-break backslash, which a row of "=" or "-" would
// not hold.
bool was_escaped(std::string_view rest) {
  if (needs_block_escape(rest)) return true;
  return !rest.empty() && rest.back() == '\\' && needs_block_escape(rest.substr(0, rest.size() - 1));
}

Unescaped unescaped_parts(std::string_view line) {
  if (line.empty()) return {};
  if (line[0] == '\\' && was_escaped(line.substr(1))) return {line.substr(1), {}};
  std::size_t d = 0;
  while (d < line.size() && d < 10 && line[d] >= '0' && line[d] <= '9') ++d;
  if (d >= 1 && d <= 9 && d < line.size() && line[d] == '\\') {
    std::string joined = std::string(line.substr(0, d)) + std::string(line.substr(d + 1));
    if (was_escaped(joined)) return {line.substr(0, d), line.substr(d + 1)};
  }
  return {line, {}};
}

void append_unescaped(std::string& out, std::string_view line) {
  Unescaped parts = unescaped_parts(line);
  out.append(parts.first);
  out.append(parts.rest);
}

std::size_t indentation(std::string_view line) {
  std::size_t col = 0;
  for (char c : line) {
    if (c == ' ') col += 1;
    else if (c == '\t') col = (col / 4 + 1) * 4;
    else break;
  }
  return col;
}

// A line under a paragraph that makes it a heading: only "=" (level 1), or
// two or more "-" (a single "-" starts a list item).
std::optional<int> underline_level(std::string_view text) {
  std::string_view t = trim_end(text);
  if (t.empty()) return std::nullopt;
  if (t.find_first_not_of('=') == std::string_view::npos) return 1;
  if (t.size() >= 2 && t.find_first_not_of('-') == std::string_view::npos) return 2;
  return std::nullopt;
}

// The line without up to `n` leading spaces (tabs stay).
std::string_view without_spaces(std::string_view line, std::size_t n) {
  std::size_t drop = 0;
  while (drop < n && drop < line.size() && line[drop] == ' ') ++drop;
  return line.substr(drop);
}

// The line without its first `columns` columns of indentation (spaces and
// tabs).
std::string_view without_columns(std::string_view line, std::size_t columns) {
  std::size_t col = 0, i = 0;
  while (i < line.size() && col < columns) {
    if (line[i] == ' ') col += 1;
    else if (line[i] == '\t') col = (col / 4 + 1) * 4;
    else break;
    ++i;
  }
  return line.substr(i);
}

// The opening of a fenced code block: a run of three or more backticks or
// tildes, then the info string, which for backticks holds no backtick.
struct FenceOpening {
  char mark;
  std::size_t run;
  std::string_view info;
};

std::optional<FenceOpening> fence_opening(std::string_view text) {
  char fc = text.empty() ? 0 : text[0];
  if (fc != '`' && fc != '~') return std::nullopt;
  std::size_t run = 0;
  while (run < text.size() && text[run] == fc) ++run;
  if (run < 3) return std::nullopt;
  std::string_view info = trim(text.substr(run));
  if (fc == '`' && info.find('`') != std::string_view::npos) return std::nullopt;
  return FenceOpening{fc, run, info};
}

bool closes_fence(std::string_view line, const FenceOpening& f) {
  std::string_view t = trim_start(line);
  std::size_t k = 0;
  while (k < t.size() && t[k] == f.mark) ++k;
  return k >= f.run && is_blank(t.substr(k));
}

std::string fence_attributes(const FenceOpening& f) {
  auto words = split_white_space(f.info);
  if (words.empty()) return "{}";
  return "{\"language\":" + json_string(words[0]) + "}";
}

// Lines indented by four columns or more, with the blank lines between
// them, form one code block; blank lines after the last are not part of it.
std::size_t parse_indented_code(MarkdownParseState& st, const std::vector<std::string_view>& lines, std::size_t at) {
  std::size_t last = at;
  for (std::size_t i = at + 1; i < lines.size(); ++i) {
    if (is_blank(lines[i])) continue;
    if (indentation(lines[i]) < 4) break;
    last = i;
  }
  std::string content;
  for (std::size_t i = at; i <= last; ++i) {
    if (i > at) content.push_back('\n');
    content.append(without_columns(lines[i], 4));
  }
  push_parsed_block(st, "code", std::move(content), "{}");
  return last + 1;
}

// Whether a line opens with a label and its colon, as every link reference
// definition does (labels stand on one line): most lines opening with "["
// are links, and are told apart here without looking at the lines after.
bool may_open_definition(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i >= line.size() || line[i] != '[') return false;
  for (++i; i < line.size(); ++i) {
    char c = line[i];
    if (c == '[') return false;
    if (c == ']') return i + 1 < line.size() && line[i + 1] == ':';
    if (c == '\\') ++i;
  }
  return false;
}

// A link reference definition at `at`, read with the lines that would
// continue a paragraph after it, where its destination or title may stand;
// `last` is its last line.
struct DefinitionLines {
  LinkDefinition def;
  std::size_t last;
};

std::optional<DefinitionLines> definition_at(const std::vector<std::string_view>& lines, std::size_t at) {
  if (!may_open_definition(lines[at])) return std::nullopt;
  std::size_t last = at;
  while (last + 1 < lines.size() && last - at < 8) {
    std::string_view next = trim_start(lines[last + 1]);
    if (next.empty() || interrupts(next)) break;
    ++last;
  }
  const char* begin = lines[at].data();
  std::string_view window(begin, static_cast<std::size_t>(lines[last].data() + lines[last].size() - begin));
  auto def = parse_link_definition(window);
  if (!def) return std::nullopt;
  std::size_t end = at;
  while (end < last && lines[end + 1].data() <= begin + def->end) ++end;
  return DefinitionLines{std::move(*def), end};
}

std::size_t parse_definition(MarkdownParseState& st, const std::vector<std::string_view>& lines, std::size_t at) {
  auto found = definition_at(lines, at);
  if (!found) return 0;
  std::string text;
  for (std::size_t i = at; i <= found->last; ++i) {
    if (i > at) text.push_back(' ');
    text.append(trim(lines[i]));
  }
  LinkDefinition& def = found->def;
  push_parsed_block(st, "paragraph", std::move(text), "{}");
  bool first = st.defined.emplace(def.label, def.destination).second;
  st.definitions.push_back({st.out.size() - 1, std::move(def.label), first});
  return found->last + 1;
}

// A link text showing a picture (a badge, "[![alt](img)](url)" or with a
// reference image): the line is a paragraph, as a bookmark's label is only
// text. The writer escapes the brackets of a bookmark's label, so its own
// bookmarks never hold one.
bool holds_picture(std::u32string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == U'\\') ++i;
    else if (text[i] == U'!' && text[i + 1] == U'[') return true;
  }
  return false;
}

// Rules of a line that is one link: an image, or a bookmark. The line is
// trimmed and starts with "!" or "[".
bool link_line_block(std::string_view trimmed, ContentBlock& block) {
  std::u32string chars = decode_utf8(trimmed);
  if (chars[0] == U'!') {
    auto link = parse_inline_link(chars, 1);
    if (!link || link->end != chars.size()) return false;
    block.blockType = "image";
    block.content = unescape_link_label(encode_utf8(link->text));
    block.attributes = "{\"url\":" + json_string(encode_utf8(link->destination)) + "}";
    return true;
  }
  auto link = parse_inline_link(chars, 0);
  if (!link || link->end != chars.size() || holds_picture(link->text)) return false;
  std::string dest = encode_utf8(link->destination);
  std::string label = unescape_link_label(encode_utf8(link->text));
  if (label == dest) label.clear();
  block.blockType = "bookmark";
  block.content = std::move(label);
  block.attributes = "{\"url\":" + json_string(dest) + "}";
  return true;
}

bool holds_inline_text(std::string_view type) {
  for (std::string_view t : {"paragraph", "heading", "list_item", "todo", "quote", "callout", "toggle", "bookmark",
                             "image", "table"})
    if (type == t) return true;
  return false;
}

// The last block's references written as inline links, once no line can
// be added to it; a paragraph that became one link reads as that link's
// block. A definition's own paragraph stays as written.
void settle_last(MarkdownParseState& st) {
  if (!st.last_bracketed) return;
  st.last_bracketed = false;
  std::size_t i = st.out.size() - 1;
  if (!st.definitions.empty() && st.definitions.back().block == i) return;
  ContentBlock& b = st.out[i];
  if (st.refs->empty() || !holds_inline_text(b.blockType)) return;
  auto resolved = resolve_reference_links(b.content, *st.refs, b.blockType == "table");
  if (!resolved) return;
  b.content = std::move(*resolved);
  if (b.blockType != "paragraph" || b.content.find('\n') != std::string::npos) return;
  std::string_view t = trim(b.content);
  if (!t.empty() && (t[0] == '!' || t[0] == '[')) {
    ContentBlock as_link = b;
    if (link_line_block(t, as_link)) b = std::move(as_link);
  }
}

// Whether every definition a reference took is the one reading found for
// its label, so that each block reads as it would with those alone.
bool references_held(const MarkdownParseState& st) {
  for (const auto& [label, ref] : *st.refs) {
    if (!ref.asked) continue;
    auto it = st.defined.find(label);
    if (it == st.defined.end() || it->second != ref.destination) return false;
  }
  // Gathering tries every line reading does, so it misses none of these.
  for (const auto& d : st.defined)
    if (!st.refs->find(d.first)) return false;
  return true;
}

// Definitions that references used leave the page; blocks before the first
// one dropped keep their places.
void drop_used_definitions(MarkdownParseState& st) {
  std::vector<std::size_t> drop;
  for (const auto& d : st.definitions)
    if (d.first && st.refs->at(d.label).used) drop.push_back(d.block);
  if (drop.empty()) return;
  std::size_t kept = drop[0], next = 0;
  for (std::size_t i = drop[0]; i < st.out.size(); ++i) {
    if (next < drop.size() && drop[next] == i) {
      ++next;
      continue;
    }
    if (kept != i) st.out[kept] = std::move(st.out[i]);
    st.out[kept].sortOrder = static_cast<std::int64_t>(kept);
    ++kept;
  }
  st.out.erase(st.out.begin() + static_cast<std::ptrdiff_t>(kept), st.out.end());
}

std::string join_quote_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) {
      drop_line_break(out);
      out.push_back('\n');
    }
    out += unescape_block_start(trim_start(lines[i]));
  }
  return out;
}

std::size_t parse_fence(MarkdownParseState& st, const std::vector<std::string_view>& lines, std::size_t at) {
  std::string_view raw = lines[at];
  auto f = fence_opening(trim_start(raw));
  if (!f) return 0;
  std::size_t indent = indentation(raw);
  std::string content;
  std::size_t i = at + 1;
  bool first = true;
  for (; i < lines.size(); ++i) {
    if (closes_fence(lines[i], *f)) {
      ++i;
      break;
    }
    if (!first) content.push_back('\n');
    content.append(without_spaces(lines[i], indent));
    first = false;
  }
  push_parsed_block(st, "code", std::move(content), fence_attributes(*f));
  return i;
}

// A fenced code block inside the list item `item`, opened by `opening` on
// line `at` with `fence_indent` columns beyond the item's text column. Its
// lines lose the item's indentation; a line left of the item's text ends
// the item, and the code with it.
std::size_t parse_nested_fence(MarkdownParseState& st, const std::vector<std::string_view>& lines, std::size_t at,
                               std::string_view opening, std::size_t fence_indent, ListLevel item) {
  FenceOpening f = *fence_opening(opening);
  std::string content;
  std::size_t kept = 0;  // content length up to the last line that is not blank
  std::size_t i = at + 1, end = at + 1;
  bool first = true;
  for (; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    bool blank = is_blank(line);
    if (!blank && indentation(line) < item.column) {
      // Blank lines before the end are between the item and what follows.
      content.resize(kept);
      i = end;
      break;
    }
    std::string_view rest = without_columns(line, item.column);
    if (!blank && closes_fence(rest, f)) {
      ++i;
      break;
    }
    if (!first) content.push_back('\n');
    content.append(without_spaces(rest, fence_indent));
    first = false;
    if (!blank) {
      kept = content.size();
      end = i + 1;
    }
  }
  push_child(st, item.block, "code", std::move(content), fence_attributes(f));
  st.open = Open::ItemBody;
  st.owner = item.block;
  st.content_column = item.column;
  st.blank_lines = 0;
  return i;
}

// An indented code block inside the list item `item`: lines four columns or
// more right of the item's text, with the blank lines between them.
std::size_t parse_nested_indented_code(MarkdownParseState& st, const std::vector<std::string_view>& lines,
                                       std::size_t at, ListLevel item) {
  std::size_t last = at;
  for (std::size_t i = at + 1; i < lines.size(); ++i) {
    if (is_blank(lines[i])) continue;
    if (indentation(lines[i]) < item.column + 4) break;
    last = i;
  }
  std::string content;
  for (std::size_t i = at; i <= last; ++i) {
    if (i > at) content.push_back('\n');
    content.append(without_columns(lines[i], item.column + 4));
  }
  push_child(st, item.block, "code", std::move(content), "{}");
  st.open = Open::ItemBody;
  st.owner = item.block;
  st.content_column = item.column;
  st.blank_lines = 0;
  return last + 1;
}

std::size_t parse_toggle(MarkdownParseState& st, const std::vector<std::string_view>& lines, std::size_t at,
                         std::string_view trimmed) {
  std::size_t gt = trimmed.find('>');
  std::string_view tag = gt == std::string_view::npos ? trimmed : trimmed.substr(0, gt);
  bool open = ascii_lower(tag).find("open") != std::string::npos;
  std::string_view rest = gt == std::string_view::npos ? std::string_view() : trimmed.substr(gt + 1);
  std::size_t next = at + 1;
  std::string source(rest);
  if (ascii_lower(rest).find("<summary") == std::string::npos && next < lines.size() &&
      starts_with(ascii_lower(trim_start(lines[next]).substr(0, 8)), "<summary")) {
    source = std::string(trim(lines[next]));
    ++next;
  }
  std::string title;
  std::string lower = ascii_lower(source);
  std::size_t open_at = lower.find("<summary>");
  if (open_at != std::string::npos) {
    std::string text = source.substr(open_at + 9);
    std::string text_lower = lower.substr(open_at + 9);
    // Search only the part not yet searched, so a summary that never closes
    // costs one pass over the lines.
    std::size_t searched = 0;
    std::size_t close = std::string::npos;
    while (true) {
      std::size_t from = searched > 9 ? searched - 9 : 0;
      close = text_lower.find("</summary>", from);
      if (close != std::string::npos || next >= lines.size()) break;
      searched = text_lower.size();
      text.push_back('\n');
      text.append(lines[next]);
      text_lower.push_back('\n');
      text_lower.append(ascii_lower(lines[next]));
      ++next;
    }
    title = std::string(trim(close == std::string::npos ? std::string_view(text) : std::string_view(text).substr(0, close)));
  }
  push_parsed_block(st, "toggle", std::move(title), open ? "{}" : "{\"collapsed\":true}");
  return next;
}

std::size_t parse_table(MarkdownParseState& st, const std::vector<std::string_view>& lines, std::size_t at) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back(split_table_row(lines[at]));
  auto delim = split_table_row(lines[at + 1]);
  std::size_t i = at + 2;
  for (; i < lines.size(); ++i) {
    std::string_view t = trim_start(lines[i]);
    if (t.empty() || t[0] != '|') break;
    rows.push_back(split_table_row(lines[i]));
  }
  std::string attrs = "{}";
  {
    std::string list;
    bool any = false;
    for (std::size_t k = 0; k < delim.size(); ++k) {
      std::string_view c = delim[k];
      bool l = !c.empty() && c.front() == ':';
      bool r = !c.empty() && c.back() == ':';
      const char* a = l && r ? "\"center\"" : l ? "\"left\"" : r ? "\"right\"" : "null";
      if (l || r) any = true;
      if (k) list += ",";
      list += a;
    }
    if (any) attrs = "{\"align\":[" + list + "]}";
  }
  bool all_empty = true;
  for (const auto& r : rows)
    for (const auto& c : r)
      if (!c.empty()) all_empty = false;
  std::string content;
  if (!all_empty) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r) content.push_back('\n');
      for (std::size_t k = 0; k < rows[r].size(); ++k) {
        if (k) content.push_back('|');
        for (char ch : rows[r][k]) {
          if (ch == '\r') continue;
          if (ch == '|') content += "\\|";
          else if (ch == '\n') content += "<br>";
          else content.push_back(ch);
        }
      }
    }
  }
  push_parsed_block(st, "table", std::move(content), std::move(attrs));
  return i;
}

// The lines of a quote, each without its ">" and the one space after it,
// cut into its text and the code blocks inside it. `lines` of a code piece
// are its content lines.
struct QuotePiece {
  bool code = false;
  std::vector<std::string> lines;
  std::string attributes = "{}";
};

// A callout's marker line is text before the lines from `from` on.
std::vector<QuotePiece> quote_pieces(const std::vector<std::string_view>& inner, std::size_t from) {
  std::vector<QuotePiece> pieces(1);
  std::size_t k = from;
  // Indented code cannot interrupt a paragraph.
  bool paragraph = from > 0;
  while (k < inner.size()) {
    std::string_view line = inner[k];
    std::size_t ind = indentation(line);
    QuotePiece& text = pieces.back();
    std::optional<FenceOpening> fence;
    if (ind < 4) fence = fence_opening(trim_start(line));
    bool blank = is_blank(line);
    if (!fence && !(ind >= 4 && !paragraph && !blank)) {
      text.lines.emplace_back(trim_start(line));
      paragraph = !blank;
      ++k;
      continue;
    }
    paragraph = false;
    QuotePiece code;
    code.code = true;
    if (fence) {
      code.attributes = fence_attributes(*fence);
      for (++k; k < inner.size(); ++k) {
        if (closes_fence(inner[k], *fence)) {
          ++k;
          break;
        }
        code.lines.emplace_back(without_spaces(inner[k], ind));
      }
    } else {
      std::size_t last = k;
      for (std::size_t j = k + 1; j < inner.size(); ++j) {
        if (is_blank(inner[j])) continue;
        if (indentation(inner[j]) < 4) break;
        last = j;
      }
      for (; k <= last; ++k) code.lines.emplace_back(without_columns(inner[k], 4));
    }
    // Blank lines around a code block only part it from the text.
    while (!text.code && !text.lines.empty() && is_blank(text.lines.back())) text.lines.pop_back();
    pieces.push_back(std::move(code));
    pieces.emplace_back();
  }
  return pieces;
}

std::size_t parse_quote(MarkdownParseState& st, const std::vector<std::string_view>& lines, std::size_t at) {
  std::vector<std::string_view> inner;
  std::size_t i = at;
  for (; i < lines.size(); ++i) {
    std::string_view t = trim_start(lines[i]);
    if (t.empty() || t[0] != '>') break;
    t.remove_prefix(1);
    if (!t.empty() && t[0] == ' ') t.remove_prefix(1);
    inner.push_back(t);
  }
  auto title = parse_callout_marker(trim_start(inner[0]));
  auto pieces = quote_pieces(inner, title ? 1 : 0);
  std::vector<std::string>& first = pieces[0].lines;
  if (title) {
    if (!title->empty()) first.insert(first.begin(), *title);
    push_parsed_block(st, "callout", join_quote_lines(first), "{}");
  } else {
    if (!first.empty() && !first[0].empty() && first[0][0] == '\\' &&
        parse_callout_marker(std::string_view(first[0]).substr(1)))
      first[0].erase(0, 1);
    push_parsed_block(st, "quote", join_quote_lines(first), "{}");
  }
  std::size_t quote = st.out.size() - 1;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    QuotePiece& p = pieces[k];
    if (p.code) {
      std::string content;
      for (std::size_t n = 0; n < p.lines.size(); ++n) {
        if (n) content.push_back('\n');
        content += p.lines[n];
      }
      push_child(st, quote, "code", std::move(content), std::move(p.attributes));
      continue;
    }
    while (!p.lines.empty() && is_blank(p.lines.front())) p.lines.erase(p.lines.begin());
    if (!p.lines.empty()) push_child(st, quote, "paragraph", join_quote_lines(p.lines), "{}");
  }
  return i;
}

// Recognises one block at `at`; returns the first line not consumed.
std::size_t parse_markdown_block(MarkdownParseState& st, const std::vector<std::string_view>& lines, std::size_t at) {
  std::string_view line = lines[at];
  std::string_view trimmed = trim(line);
  std::string lower = ascii_lower(trimmed.substr(0, 10));
  if (std::size_t next = parse_fence(st, lines, at)) return next;
  if (trimmed == "$$") {
    std::string content;
    std::size_t i = at + 1;
    bool first = true;
    for (; i < lines.size(); ++i) {
      if (trim(lines[i]) == "$$") {
        ++i;
        break;
      }
      if (!first) content.push_back('\n');
      content.append(lines[i]);
      first = false;
    }
    push_parsed_block(st, "equation", std::move(content), "{}");
    return i;
  }
  if (trimmed.size() >= 5 && starts_with(trimmed, "$$") && ends_with(trimmed, "$$")) {
    push_parsed_block(st, "equation", std::string(trim(trimmed.substr(2, trimmed.size() - 4))), "{}");
    return at + 1;
  }
  if (trimmed.size() >= 8) {
    if (starts_with(lower, "<details")) return parse_toggle(st, lines, at, trimmed);
    if (trimmed.size() >= 9 && starts_with(lower, "</details")) return at + 1;
    if (trimmed == "<!-- -->") {
      push_parsed_block(st, "paragraph", "", "{}");
      return at + 1;
    }
  }
  {
    std::size_t h = 0;
    while (h < trimmed.size() && trimmed[h] == '#') ++h;
    if (h >= 1 && h <= 6 && (h == trimmed.size() || trimmed[h] == ' ' || trimmed[h] == '\t')) {
      push_parsed_block(st, "heading", std::string(trim(trimmed.substr(h))),
                        "{\"level\":" + std::to_string(h) + "}");
      return at + 1;
    }
  }
  if (trimmed == "<div style=\"page-break-after: always;\"></div>") {
    push_parsed_block(st, "page_break", "", "{}");
    return at + 1;
  }
  if (is_thematic_break(trimmed)) {
    push_parsed_block(st, "divider", "", "{}");
    return at + 1;
  }
  if (!trimmed.empty() && trimmed[0] == '|' && at + 1 < lines.size() && is_table_delimiter_row(lines[at + 1]))
    return parse_table(st, lines, at);
  if (!trimmed.empty() && trimmed[0] == '>') return parse_quote(st, lines, at);
  if (!trimmed.empty() && trimmed[0] == '[' && indentation(line) < 4)
    if (std::size_t next = parse_definition(st, lines, at)) return next;
  if (!trimmed.empty() && trimmed[0] == '[' && trimmed.size() >= 4 && starts_with(trimmed, "[[") &&
      ends_with(trimmed, "]]")) {
    std::string_view inner = trimmed.substr(2, trimmed.size() - 4);
    if (inner.find("[[") == std::string_view::npos && inner.find("]]") == std::string_view::npos) {
      push_parsed_block(st, "mention", std::string(trim(inner)), "{}");
      return at + 1;
    }
  }
  if (!trimmed.empty() && (trimmed[0] == '!' || trimmed[0] == '[')) {
    ContentBlock block = new_content_block(st.page_id, "paragraph", "", "{}");
    if (link_line_block(trimmed, block)) {
      push_block(st, std::move(block));
      return at + 1;
    }
  }
  // An HTML comment ends at its "-->": the lines after it are read afresh.
  bool comment = starts_with(trimmed, "<!--");
  push_parsed_block(st, "paragraph", unescape_block_start(trim_start(line)),
                    comment ? std::string(kKeptCommentAttributes) : "{}");
  if (comment && trimmed.find("-->", 4) != std::string_view::npos) return at + 1;
  st.open = Open::Paragraph;
  st.open_index = st.out.size() - 1;
  st.in_comment = comment;
  st.blank_lines = 0;
  return at + 1;
}

}  // namespace

std::string unescape_block_start(std::string_view line) {
  std::string out;
  append_unescaped(out, line);
  return out;
}

std::string unescape_link_label(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (std::size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
    if (c == '\\' && i + 1 < label.size()) {
      char n = label[i + 1];
      if (n == '[' || n == ']' || n == '\\') {
        out.push_back(n);
      } else {
        out.push_back(c);
        out.push_back(n);
      }
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> split_table_row(std::string_view line) {
  std::string_view t = trim(line);
  if (!t.empty() && t[0] == '|') t.remove_prefix(1);
  if (!t.empty() && t.back() == '|' && !(t.size() >= 2 && t[t.size() - 2] == '\\')) t.remove_suffix(1);
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '|' && !(i > 0 && t[i - 1] == '\\')) {
      cells.emplace_back(trim(cell));
      cell.clear();
    } else if (c == '\\' && i + 1 < t.size() && t[i + 1] == '|') {
      cell.push_back('|');
      ++i;
      // The escaped pipe is consumed here; the splitter above looks back one
      // character, so keep the next test honest by continuing.
    } else {
      cell.push_back(c);
    }
  }
  cells.emplace_back(trim(cell));
  return cells;
}

bool is_table_delimiter_row(std::string_view line) {
  if (line.find('-') == std::string_view::npos) return false;
  auto cells = split_table_row(line);
  if (cells.empty()) return false;
  for (const auto& c : cells) {
    std::string_view v = c;
    while (!v.empty() && v.front() == ':') v.remove_prefix(1);
    while (!v.empty() && v.back() == ':') v.remove_suffix(1);
    if (v.empty() || v.find_first_not_of('-') != std::string_view::npos) return false;
  }
  return true;
}

namespace {

// Reads the lines into `st.out`, the references resolved with `refs`.
void read_blocks(MarkdownParseState& st, const std::vector<std::string_view>& lines, LinkReferences& refs,
                 std::size_t room) {
  st.refs = &refs;
  // A page of many short blocks spends most of its time copying a growing
  // list, so room is made at once for one block per non-empty line, the
  // most there can be, bounded by about three times the text's size. Only
  // the blocks made are ever written; it is a hint, so a refusal only means
  // growing as usual.
  try {
    st.out.reserve(room);
  } catch (const std::bad_alloc&) {
  }
  std::size_t i = 0;
  while (i < lines.size()) {
    LineStart ls = line_start(lines[i]);
    if (ls.text.empty()) {
      if (st.open != Open::None) st.blank_lines += 1;
      ++i;
      continue;
    }
    std::size_t indent = ls.indent;
    std::string_view body = ls.text;
    if (st.open == Open::Paragraph && st.blank_lines == 0 && indent < 4) {
      if (auto level = underline_level(body)) {
        ContentBlock& b = st.out[st.open_index];
        std::string text;
        std::string_view rest = b.content;
        while (true) {
          std::size_t lf = rest.find('\n');
          std::string_view t = trim(rest.substr(0, lf));
          if (!t.empty()) {
            if (!text.empty()) text.push_back(' ');
            text.append(t);
          }
          if (lf == std::string_view::npos) break;
          rest.remove_prefix(lf + 1);
        }
        b.blockType = "heading";
        b.content = std::move(text);
        b.attributes = "{\"level\":" + std::to_string(*level) + "}";
        st.open = Open::None;
        ++i;
        continue;
      }
    }
    // Outside a list, lines indented as code after a blank line or another
    // block are code whatever they hold; directly under a paragraph they are
    // read as before. After a blank line, a line left of every enclosing
    // item's text (as under "100. a") is outside the list too.
    const bool in_item = st.open == Open::ListItem || st.open == Open::ItemBody;
    bool outside_list = !in_item || (st.blank_lines > 0 && !st.list_columns.empty() &&
                                     indent < st.list_columns.front().column);
    if (indent >= 4 && outside_list && (st.open == Open::None || st.blank_lines > 0)) {
      st.open = Open::None;
      st.blank_lines = 0;
      i = parse_indented_code(st, lines, i);
      continue;
    }
    bool thematic = is_thematic_break(body);
    auto marker = parse_list_marker(body);
    if (st.open != Open::None && (!marker || thematic)) {
      const std::size_t c = st.content_column;
      auto fence = in_item ? fence_opening(body) : std::nullopt;
      bool deep = in_item && indent >= c;
      // Code inside the item's text: a fence, or lines indented as code
      // beyond it after a blank line.
      bool code = deep && ((fence && indent < c + 4) || (st.blank_lines > 0 && indent >= c + 4));
      if (st.open != Open::ItemBody && !code) {
        bool continues = st.blank_lines == 0 ? (deep || !interrupts(body)) : deep;
        if (continues) {
          std::string& content = st.out[st.open_index].content;
          drop_line_break(content);
          content.append(st.blank_lines + 1, '\n');
          append_unescaped(content, body);
          if (body.find('[') != std::string_view::npos) st.last_bracketed = true;
          st.blank_lines = 0;
          ++i;
          if (st.in_comment && body.find("-->") != std::string_view::npos) st.open = Open::None;
          continue;
        }
      }
      // The line may still be part of a list item, the innermost whose text
      // column it reaches: a code block of the item, or more of its text
      // after a blank line or a code block (a definition is left to the
      // document).
      if (in_item && (fence || st.open == Open::ItemBody || st.blank_lines > 0)) {
        std::size_t k = st.list_columns.size();
        while (k > 0 && indent < st.list_columns[k - 1].column) --k;
        if (k > 0) {
          const ListLevel item = st.list_columns[k - 1];
          bool as_fence = fence && indent < item.column + 4;
          bool as_code = !as_fence && indent >= item.column + 4 && (st.open == Open::ItemBody || st.blank_lines > 0);
          bool as_text = !as_fence && !as_code && !interrupts(body) && !may_open_definition(body);
          if (as_fence || as_code || as_text) {
            st.list_columns.resize(k);
            st.blank_lines = 0;
            if (as_fence) {
              i = parse_nested_fence(st, lines, i, body, indent - item.column, item);
            } else if (as_code) {
              i = parse_nested_indented_code(st, lines, i, item);
            } else {
              std::string content;
              append_unescaped(content, body);
              push_child(st, item.block, "paragraph", std::move(content), "{}");
              st.open = Open::ListItem;
              st.in_comment = false;
              st.open_index = st.out.size() - 1;
              st.owner = item.block;
              st.content_column = item.column;
              ++i;
            }
            continue;
          }
        }
      }
    }
    if (!thematic && marker) {
      while (!st.list_columns.empty() && indent < st.list_columns.back().column) st.list_columns.pop_back();
      // The writer nests no deeper than max_list_depth; reading caps alike, so
      // a page read, written and read again keeps its depths.
      std::size_t depth = std::min<std::size_t>(st.list_columns.size(), max_list_depth);
      const ListLevel item{indent + marker->contentOffset, st.out.size()};
      st.list_columns.push_back(item);
      auto task = parse_task_marker(marker->text);
      auto fence = fence_opening(marker->text);
      std::string content, attrs;
      if (!task || marker->ordered) {
        std::string_view text = marker->text;
        if (text.size() >= 4 && text[0] == '\\' && parse_task_marker(text.substr(1))) text.remove_prefix(1);
        attrs = "{";
        if (depth) attrs += "\"indent\":" + std::to_string(depth) + ",";
        attrs += std::string("\"ordered\":") + (marker->ordered ? "true" : "false") + "}";
        // A fence right after the marker opens the item's code.
        if (!fence) append_unescaped(content, text);
        push_parsed_block(st, "list_item", std::move(content), std::move(attrs));
      } else {
        fence.reset();
        append_unescaped(content, marker->text.size() > 4 ? std::string_view(marker->text).substr(4) : "");
        attrs = std::string("{\"checked\":") + (*task ? "true" : "false");
        if (depth) attrs += ",\"indent\":" + std::to_string(depth);
        attrs += "}";
        push_parsed_block(st, "todo", std::move(content), std::move(attrs));
      }
      st.open = Open::ListItem;
      st.open_index = item.block;
      st.owner = item.block;
      st.content_column = item.column;
      st.blank_lines = 0;
      st.in_comment = false;
      if (fence) {
        i = parse_nested_fence(st, lines, i, marker->text, 0, item);
        continue;
      }
      ++i;
      continue;
    }
    st.list_columns.clear();
    st.open = Open::None;
    st.blank_lines = 0;
    i = parse_markdown_block(st, lines, i);
  }
  settle_last(st);
}

}  // namespace

std::vector<ContentBlock> parse_page_markdown(std::string_view page_id, std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  // Each line that opens as a definition, wherever it stands.
  std::vector<std::size_t> openings;
  std::size_t filled = 0;
  {
    std::size_t start = 0;
    while (true) {
      std::size_t lf = text.find('\n', start);
      std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
      filled += !line.empty();
      std::size_t k = 0;
      while (k < line.size() && k < 3 && line[k] == ' ') ++k;
      if (k < line.size() && line[k] == '[') openings.push_back(lines.size());
      lines.push_back(line);
      if (lf == std::string_view::npos) break;
      start = lf + 1;
    }
  }
  // The definitions of every such line, the first of each label: a superset
  // of those reading finds, as reading tries the same lines alike.
  LinkReferences refs;
  for (std::size_t at : openings)
    if (auto found = definition_at(lines, at))
      refs.add(std::move(found->def.label), LinkReference{std::move(found->def.destination)});
  const std::size_t room = std::min(filled, text.size() / 64 + 1);
  MarkdownParseState st;
  st.page_id = std::string(page_id);
  read_blocks(st, lines, refs, room);
  LinkReferences exact;  // outlives `st`, which points to it
  if (!references_held(st)) {
    // A line read as a definition stood where none can (in code, under a
    // paragraph) and a reference took it: read again with those found.
    for (auto& [label, destination] : st.defined) exact.add(label, LinkReference{destination});
    st = MarkdownParseState{};
    st.page_id = std::string(page_id);
    read_blocks(st, lines, exact, room);
  }
  drop_used_definitions(st);
  if (st.out.empty()) push_parsed_block(st, "paragraph", "", "{}");
  return std::move(st.out);
}

}  // namespace quorvane_lib::vault
