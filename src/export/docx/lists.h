// List items, to-dos and the numbering definitions every document carries.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "export/docx/writer.h"
#include "vault/attrs.h"
#include "vault/records.h"

namespace quorvane_lib::export_::docx {

inline constexpr int bullet_numbering = 2;
inline constexpr int ordered_numbering = 3;
inline constexpr std::uint64_t deepest_list_level = 8;

// What one build carries from block to block.
struct DocxBuildState {
  std::vector<BodyChild> body;
  std::vector<NumberingInstance> instances;  // ordered lists, in creation order
  std::vector<std::uint32_t> counters;       // one per level in force
  std::array<int, deepest_list_level + 1> current{};  // ordered instance per level, 0 = none
  int next_instance = 3;
};

// `indent` as a list level: 0 to 8.
int docx_list_level(const vault::BlockAttributes& attrs);

NumberingLevel docx_list_numbering(bool ordered, int level);
AbstractNumbering docx_abstract_numbering(int id, bool ordered);

void write_list_item(const vault::ContentBlock& block, const vault::BlockAttributes& attrs, DocxBuildState& state);
void write_todo(const vault::ContentBlock& block, const vault::BlockAttributes& attrs, DocxBuildState& state);
// Every block but a list item (and a block written as a picture) ends the
// list runs in force.
inline void reset_list_counters(DocxBuildState& state) { state.counters.clear(); }

// Abstract definitions 2 and 3, instance 2, then the ordered instances.
void add_numbering(Document& doc, const DocxBuildState& state);

}  // namespace quorvane_lib::export_::docx
