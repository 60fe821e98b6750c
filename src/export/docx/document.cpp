/*
 * Turns a page's stored blocks into the parts of a Word package. build_docx_parts groups the
 * drawings, works out the heading numbers, then sends each block in page order through
 * Walk::block, which appends paragraphs and tables to the body in the shared build state.
 * docx_document_setup runs after the walk, because add_numbering reads the state the walk leaves
 * behind. build_docx_document packs the parts and carries the warnings along.
 */
#include "export/docx/document.h"

#include <algorithm>

#include "core/i18n.h"
#include "core/saturate.h"
#include "export/docx/inline.h"
#include "export/docx/lists.h"
#include "export/docx/pictures.h"
#include "export/docx/tables.h"
#include "export/scene/direction.h"
#include "export/scene/geometry.h"
#include "vault/attrs.h"
#include "vault/numbering.h"
#include "vault/unicode.h"

namespace quorvane_lib::export_::docx {

namespace {

// docx_document_setup defines the styles Heading1 to Heading4 only, so a deeper heading must reuse
// the last of them.
constexpr int deepest_heading = 4;

Border border(int size, int space, std::string color) { return Border{"single", size, space, std::move(color)}; }

// Gives all four sides the same border and leaves the fill to the caller, which sets its own
// shading.
void boxed(Paragraph& p, const std::string& color) {
  p.indent_left = 144;
  p.indent_right = 144;
  p.border_top = p.border_left = p.border_bottom = p.border_right = border(4, 6, color);
}

// The text is taken as it stands, with no inline markup read: a star in a code block or a title
// stays a star. docx_run still turns line feeds and tabs into pieces of their own.
void plain_run(Paragraph& p, std::string_view text, const InlineMarks& marks = {}) {
  p.children.emplace_back(docx_run(text, marks));
}

// Trimming comes first, so only inner line feeds become spaces: "\nA\nB\n" gives "A B". Left in,
// docx_run would make each one a line break.
std::string one_line(std::string_view text) {
  std::string out(vault::trim(text));
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

// A missing url and a blank one both come out empty, so callers need a single test.
std::string trimmed_url(const vault::BlockAttributes& attrs) {
  auto url = attrs.string("url");
  return url ? std::string(vault::trim(*url)) : std::string();
}

Style heading_style(int level, int size, int before) {
  Style s;
  // Walk::block builds the same id from the heading's level; the two must stay in step.
  s.id = "Heading" + std::to_string(level);
  s.name = "heading " + std::to_string(level);
  s.run.bold = true;
  s.run.size = size;
  s.complex_bold = true;
  s.complex_size = true;
  s.paragraph.spacing_before = before;
  s.paragraph.spacing_after = 80;
  s.paragraph.keep_next = true;
  // Outline levels count from zero, so Heading1 gets 0.
  s.paragraph.outline_level = level - 1;
  return s;
}

// The first strong letter of the text the paragraph shows from child
// `from` on, as the editor reads its block's (a tick box or an icon before
// it is not a letter; a heading's number, which may be, is skipped).
std::optional<scene::TextDirection> paragraph_direction(const Paragraph& p, std::size_t from = 0) {
  // Breaks and tabs carry no direction, and a text piece without a strong letter, such as "12. ",
  // passes the question on to the next piece.
  auto of_run = [](const Run& r) -> std::optional<scene::TextDirection> {
    for (const RunPiece& piece : r.pieces) {
      if (piece.kind != RunPiece::Kind::Text) continue;
      if (auto d = scene::first_strong_direction(piece.text)) return d;
    }
    return std::nullopt;
  };
  // Links are read in their place among the runs, so a paragraph that opens with a link takes its
  // direction from the link's text.
  for (std::size_t i = from; i < p.children.size(); ++i) {
    const ParagraphChild& child = p.children[i];
    if (const auto* r = std::get_if<Run>(&child)) {
      if (auto d = of_run(*r)) return d;
      continue;
    }
    for (const Run& r : std::get<Hyperlink>(child).runs)
      if (auto d = of_run(r)) return d;
  }
  return std::nullopt;
}

// The blocks the editor turns right to left by their text (headings mark
// themselves); code stays left to right.
bool directed_block(const std::string& type) {
  return type == "paragraph" || type == "list_item" || type == "todo" || type == "toggle" || type == "quote" ||
         type == "callout";
}

// Marks the paragraphs from `first` on that a right-to-left block wrote.
void mark_right_to_left(const vault::ContentBlock& b, std::vector<BodyChild>& body, std::size_t first) {
  if (!directed_block(b.blockType)) return;
  // One block may write several paragraphs, and each is judged by its own text. Tables are passed
  // over, and a paragraph without a strong letter keeps its setting.
  for (std::size_t i = first; i < body.size(); ++i) {
    auto* p = std::get_if<Paragraph>(&body[i]);
    if (p && paragraph_direction(*p) == scene::TextDirection::RightToLeft) p->bidi = true;
  }
}

// Holds references to the scene, the numbers and the outline, so these must outlive the walk. Only
// `state` changes from block to block.
struct Walk {
  DocxBuildState state;
  const scene::ExportScene& scene;
  const numbering::NumberMap& numbers;
  const std::vector<numbering::HeadingOutlineEntry>& outline;

  void add(Paragraph p) { state.body.emplace_back(std::move(p)); }

  void link_text(std::string_view text, const InlineMarks& marks, std::optional<std::string> link) {
    add(docx_link_paragraph(text, marks, std::move(link)));
  }

  void block(const vault::ContentBlock& b) {
    const std::string& type = b.blockType;
    // A block written as a picture keeps the list runs in force.
    if ((type == "image" || type == "equation")) {
      // Without a picture for this block the code goes on to the text form of images and equations
      // further down.
      if (auto picture = block_picture(scene, b.id)) {
        add(std::move(*picture));
        return;
      }
    }
    const vault::BlockAttributes attrs = vault::parse_block_attributes(b.attributes);
    // Every block that gets this far and is not a list item ends the lists in force, before it
    // writes anything itself.
    if (type != "list_item") reset_list_counters(state);
    if (type == "heading") {
      Paragraph p;
      // A level 6 heading gives min(6, 4) and so uses Heading4.
      p.style = "Heading" + std::to_string(std::min(vault::heading_level(attrs), deepest_heading));
      if (auto it = numbers.find(b.id); it != numbers.end()) plain_run(p, it->second + " ");
      // The index of the heading's own first child: 1 when a number was put before it, otherwise
      // 0. The direction test starts here so that letters in the number don't decide it.
      const std::size_t text = p.children.size();
      docx_add_link_runs(p, docx_inline_runs(one_line(b.content), {}));
      p.bidi = paragraph_direction(p, text) == scene::TextDirection::RightToLeft;
      add(std::move(p));
    } else if (type == "toc") {
      // The outline is filled only when the page holds a toc block, which is the one place it is
      // read.
      for (const auto& entry : outline) {
        Paragraph p;
        auto it = numbers.find(entry.blockId);
        plain_run(p, it != numbers.end() ? it->second + " " + entry.text : entry.text);
        // Each depth step adds 360: an entry at depth 2 is indented by 720. The saturating cast
        // keeps an extreme depth within int.
        p.indent_left = saturating_cast<int>(static_cast<double>(entry.depth) * 360);
        add(std::move(p));
      }
    } else if (type == "list_item") {
      write_list_item(b, attrs, state);
    } else if (type == "todo") {
      write_todo(b, attrs, state);
    } else if (type == "code") {
      Paragraph p;
      InlineMarks m;
      m.code = true;
      m.size = 20;
      // The content is neither trimmed nor parsed, so indentation survives, and its line feeds
      // become breaks inside one paragraph, which keeps the whole block in one box.
      plain_run(p, b.content, m);
      boxed(p, "F2F2F2");
      p.shading = Shading{"F2F2F2"};
      add(std::move(p));
    } else if (type == "quote") {
      InlineMarks m;
      m.color = "595959";
      Paragraph p = docx_inline_paragraph(b.content, m);
      p.indent_left = 360;
      p.border_left = border(18, 10, "BFBFBF");
      add(std::move(p));
    } else if (type == "callout") {
      Paragraph p;
      auto icon = attrs.string("icon");
      // The default icon is used only when the attribute gives no string; an empty string means no
      // icon and no gap.
      std::string shown = icon ? *icon : std::string("\U0001F4A1");
      if (!shown.empty()) plain_run(p, shown + "  ");
      docx_add_link_runs(p, docx_inline_runs(b.content, {}));
      boxed(p, "D9D9D9");
      p.shading = Shading{"F3F4F6"};
      add(std::move(p));
    } else if (type == "table") {
      // Word readers join tables that touch into one; an empty paragraph
      // keeps each block its own table.
      if (!state.body.empty() && std::holds_alternative<Table>(state.body.back())) add(Paragraph{});
      write_table(b, attrs, state);
    } else if (type == "image") {
      const std::string url = trimmed_url(attrs);
      const auto allowed = scene::allowed_link_url(url);
      std::string text(vault::trim(b.content));
      // The shown text is the caption, else the allowed address, else the word "Image" when there
      // is an address that may not be linked. With neither caption nor address the block writes
      // nothing.
      if (text.empty()) text = allowed ? *allowed : url.empty() ? std::string() : std::string("Image");
      if (!text.empty()) link_text(text, {}, allowed);
    } else if (type == "equation") {
      Paragraph p;
      InlineMarks m;
      m.italic = true;
      m.size = 28;
      plain_run(p, b.content, m);
      p.align = Align::Center;
      add(std::move(p));
    } else if (type == "bookmark" || type == "embed") {
      std::string url = trimmed_url(attrs);
      if (url == "https://") url.clear();
      std::string text(vault::trim(b.content));
      if (text.empty()) text = url;
      // Nothing to show, so not even an empty paragraph is written.
      if (text.empty()) return;
      InlineMarks bold;
      bold.bold = true;
      Paragraph p = docx_link_paragraph(text, bold, scene::allowed_link_url(url));
      // The address gets its own line only when the text doesn't already show it. The leading line
      // feed becomes a break in docx_run and keeps both in one paragraph.
      if (!url.empty() && url != text) {
        InlineMarks m;
        m.color = "7F7F7F";
        m.size = 18;
        plain_run(p, "\n" + url, m);
      }
      add(std::move(p));
    } else if (type == "mention") {
      Paragraph p;
      std::string_view text = vault::trim(b.content);
      if (!text.empty()) plain_run(p, text);
      add(std::move(p));
    } else if (type == "divider") {
      Paragraph p;
      p.border_bottom = border(6, 1, "BFBFBF");
      add(std::move(p));
    } else if (type == "columns") {
      // The marker counts only with a line feed on both sides. "A\n---column---\nB" gives the
      // paragraphs "A" and "B", one under the other; blank columns are skipped.
      constexpr std::string_view cut = "\n---column---\n";
      std::string_view rest = b.content;
      while (true) {
        std::size_t at = rest.find(cut);
        std::string_view piece = vault::trim(rest.substr(0, at));
        if (!piece.empty()) {
          Paragraph p;
          plain_run(p, piece);
          add(std::move(p));
        }
        // Tested after the piece is written, because the last column has no marker behind it.
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + cut.size());
      }
    } else if (type == "database") {
      Paragraph p;
      InlineMarks m;
      m.italic = true;
      m.color = "7F7F7F";
      std::string_view text = vault::trim(b.content);
      plain_run(p, text.empty() ? std::string_view("Database") : text, m);
      add(std::move(p));
    } else if (type == "page_break") {
      Paragraph p;
      Run r;
      r.pieces.push_back({RunPiece::Kind::PageBreak, {}});
      p.children.emplace_back(std::move(r));
      add(std::move(p));
    } else {
      // Plain paragraphs and every type not named above end here, read as inline text.
      add(docx_inline_paragraph(b.content));
    }
  }
};

}  // namespace

// Styles are joined to the body by id alone: "Title" and "Heading1" to "Heading4" are named by the
// walk, "Hyperlink" by docx_add_link_runs. An id changed here must be changed there too.
Document docx_document_setup(std::vector<BodyChild> body, const DocxBuildState& state) {
  Document doc;
  doc.section = Section{11906, 16838, 1440, 708, 708};
  doc.defaults = DocDefaults{"Inter", 22, 120, 276};
  add_numbering(doc, state);
  Style title;
  title.id = title.name = "Title";
  title.run.bold = true;
  title.run.size = 48;
  title.complex_bold = title.complex_size = true;
  title.paragraph.spacing_after = 240;
  title.paragraph.keep_next = true;
  doc.styles.push_back(std::move(title));
  doc.styles.push_back(heading_style(1, 40, 280));
  doc.styles.push_back(heading_style(2, 32, 240));
  doc.styles.push_back(heading_style(3, 28, 200));
  doc.styles.push_back(heading_style(4, 24, 160));
  // A character style, since it is applied to the runs of a link and not to a paragraph.
  Style link;
  link.id = link.name = "Hyperlink";
  link.character = true;
  link.run.color = "0563C1";
  link.run.underline = true;
  doc.styles.push_back(std::move(link));
  doc.body = std::move(body);
  return doc;
}

Result<DocxParts> build_docx_parts(const std::vector<vault::ContentBlock>& blocks, std::string_view heading_numbering,
                                   const scene::ExportScene& scene) {
  auto drawings = group_drawings(scene, blocks);
  // A failure to group the drawings ends the export before any block is walked.
  if (!drawings) return std::move(drawings).error();
  DocxParts result;
  if (drawings->any()) result.warnings.push_back(translate("export.docx_drawings_reflowed"));

  const numbering::NumberMap numbers = numbering::number_headings(heading_numbering, blocks);
  std::vector<numbering::HeadingOutlineEntry> outline;
  if (std::any_of(blocks.begin(), blocks.end(), [](const auto& b) { return b.blockType == "toc"; }))
    outline = numbering::heading_outline(blocks);

  Walk walk{{}, scene, numbers, outline};
  // The two extra places are for the title and the drawing at the end. This is an estimate only: a
  // table of contents can write one paragraph per heading.
  walk.state.body.reserve(blocks.size() + drawings->after_block.size() + 2);
  const std::string_view title = vault::trim(scene.title);
  // A blank title writes no paragraph, while the core properties below get scene.title untrimmed.
  if (!title.empty()) {
    Paragraph p;
    p.style = "Title";
    plain_run(p, title);
    walk.add(std::move(p));
  }
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    // Taken before the block writes, so that the marking covers just what this block added. The
    // drawing that follows is added after the marking and isn't touched by it.
    const std::size_t first = walk.state.body.size();
    walk.block(blocks[k]);
    mark_right_to_left(blocks[k], walk.state.body, first);
    // Drawings are keyed by the index of the block they follow.
    if (auto it = drawings->after_block.find(k); it != drawings->after_block.end())
      walk.add(std::move(it->second));
  }
  if (drawings->at_end) walk.add(std::move(*drawings->at_end));

  // The body is moved out while the rest of the state goes in by reference, so the set-up must
  // take the blocks from its first argument and not from state.body.
  Document doc = docx_document_setup(std::move(walk.state.body), walk.state);
  result.parts = write_package_parts(doc, core_properties_xml(scene.title));
  return result;
}

Result<DocxDocument> build_docx_document(const std::vector<vault::ContentBlock>& blocks,
                                         std::string_view heading_numbering, const scene::ExportScene& scene) {
  auto built = build_docx_parts(blocks, heading_numbering, scene);
  if (!built) return std::move(built).error();
  auto packed = pack_package(built->parts);
  if (!packed) return std::move(packed).error();
  return DocxDocument{std::move(packed).value(), std::move(built->warnings)};
}

}  // namespace quorvane_lib::export_::docx
