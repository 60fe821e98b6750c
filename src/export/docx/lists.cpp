/*
 * Turns list items and to-dos into paragraphs appended to the build state's body, and builds the
 * numbering definitions those paragraphs refer to. Counters and current instances in the state
 * carry ordered runs from one item to the next, so items must be written in document order.
 * add_numbering copies the instances the items created, so it has to run after the last item.
 */
#include "export/docx/lists.h"

#include <algorithm>

#include "export/docx/inline.h"

namespace quorvane_lib::export_::docx {

int docx_list_level(const vault::BlockAttributes& attrs) {
  return static_cast<int>(std::min(vault::list_indent(attrs), deepest_list_level));
}

NumberingLevel docx_list_numbering(bool ordered, int level) {
  NumberingLevel l;
  l.level = level;
  l.start = 1;
  // Twips: level 2 gives 1140, and with the 420 hanging the marker starts at 720.
  l.left = level * 360 + 420;
  l.hanging = 420;
  if (ordered) {
    l.format = "decimal";
    // Word's placeholders count from one while levels count from zero, so level 2 gets "%3.".
    l.text = "%" + std::to_string(level + 1) + ".";
  } else {
    static const char* const bullets[3] = {"\u2022", "\u25E6", "\u25AA"};
    l.format = "bullet";
    l.text = bullets[level % 3];
  }
  return l;
}

AbstractNumbering docx_abstract_numbering(int id, bool ordered) {
  AbstractNumbering a{id, {}};
  for (int level = 0; level <= static_cast<int>(deepest_list_level); ++level)
    a.levels.push_back(docx_list_numbering(ordered, level));
  return a;
}

void write_list_item(const vault::ContentBlock& block, const vault::BlockAttributes& attrs, DocxBuildState& state) {
  const int level = docx_list_level(attrs);
  const bool ordered = attrs.boolean("ordered") == true;
  // Cuts off deeper levels, so a nested list under the next item starts again at 1; levels skipped
  // on the way down are filled with 0.
  state.counters.resize(static_cast<std::size_t>(level) + 1, 0);
  auto& counter = state.counters[static_cast<std::size_t>(level)];
  int instance = bullet_numbering;
  if (ordered) {
    ++counter;
    const bool continues = counter > 1;
    auto& current = state.current[static_cast<std::size_t>(level)];
    // A new run needs its own instance with a start override: all ordered lists share one abstract
    // definition, and reusing an instance would carry on the earlier list's count.
    if (!continues || current == 0) {
      current = state.next_instance++;
      state.instances.push_back({current, ordered_numbering, {{level, 1}}});
    }
    instance = current;
  } else {
    // A bullet ends the ordered run at its level; the next ordered item there takes a new
    // instance.
    counter = 0;
  }
  Paragraph p = docx_inline_paragraph(block.content);
  p.numbering = {{instance, level}};
  p.spacing_after = 40;
  state.body.emplace_back(std::move(p));
}

void write_todo(const vault::ContentBlock& block, const vault::BlockAttributes& attrs, DocxBuildState& state) {
  const int left = docx_list_level(attrs) * 360 + 420;
  Paragraph p;
  p.indent_left = left;
  p.indent_hanging = 420;
  // The tab after the box lands on the left indent, in line with wrapped text.
  p.tabs.push_back(left);
  p.spacing_after = 40;
  p.children.emplace_back(docx_run(attrs.boolean("checked") == true ? "\u2611\t" : "\u2610\t", {}));
  docx_add_link_runs(p, docx_inline_runs(block.content, {}));
  state.body.emplace_back(std::move(p));
}

void add_numbering(Document& doc, const DocxBuildState& state) {
  doc.abstracts.push_back(docx_abstract_numbering(bullet_numbering, false));
  doc.abstracts.push_back(docx_abstract_numbering(ordered_numbering, true));
  doc.instances.push_back({bullet_numbering, bullet_numbering, {}});
  for (const auto& n : state.instances) doc.instances.push_back(n);
}

}  // namespace quorvane_lib::export_::docx
