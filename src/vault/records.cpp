/*
 * Creates a page's block and layout records, checks layout and ink values, and converts blocks
 * between their stored form and the form carried in files. The checks stop at the first bad value
 * and return an error, mostly translated and naming that value. In the file form a block's place
 * in the list stands for its sort order, so list order must be kept on the way out and in. Content
 * that came from another page goes through reassign_block_ids, which gives blocks new ids and
 * updates the references to them.
 */
#include "vault/records.h"

#include <cmath>
#include <unordered_map>

#include "core/i18n.h"
#include "core/ids.h"
#include "json/number.h"

namespace quorvane_lib::vault {

namespace {

CommandError keyed(std::string_view key, std::string_view value) {
  return CommandError::invalid(translate(key, {{"value", value}}));
}

// The match is exact, so "A4" is not accepted for "a4".
bool one_of(std::string_view v, std::initializer_list<std::string_view> set) {
  for (auto s : set)
    if (v == s) return true;
  return false;
}

}  // namespace

std::string message_number(double x) {
  std::string t = json::plain_number_text(x);
  // "20.0" becomes "20" while "12.5" stays. The size test comes first because a shorter text would
  // make size() - 2 wrap around and compare throw.
  if (t.size() > 2 && t.compare(t.size() - 2, 2, ".0") == 0) t.resize(t.size() - 2);
  return t;
}

ContentBlock new_content_block(std::string_view page_id, std::string_view block_type, std::string content,
                               std::string attributes) {
  // The block has no parent and sort order 0; a caller that adds it to existing blocks has to set
  // its position.
  ContentBlock b;
  b.id = new_id();
  b.pageId = std::string(page_id);
  b.blockType = std::string(block_type);
  b.content = std::move(content);
  b.attributes = std::move(attributes);
  return b;
}

ContentBlock new_paragraph_block(std::string_view page_id) {
  return new_content_block(page_id, "paragraph", "", "{}");
}

PageLayout default_page_layout() { return {"continuous", "a4", "portrait", 20.0}; }

Result<void> validate_page_layout(const PageLayout& layout) {
  if (!one_of(layout.mode, {"paginated", "continuous"})) return keyed("error.unknown.layout_mode", layout.mode);
  if (!one_of(layout.paperSize, {"letter", "a4", "a5"})) return keyed("error.unknown.paper_size", layout.paperSize);
  if (!one_of(layout.orientation, {"landscape", "portrait"}))
    return keyed("error.unknown.orientation", layout.orientation);
  double m = layout.marginMm;
  // Written as a negated range so that NaN is refused: its comparisons are false, which "m < 5 ||
  // m > 50" would let through. The limits 5 and 50 are themselves allowed.
  if (!(m >= 5 && m <= 50)) {
    std::string value = message_number(m);
    return CommandError::invalid(
        translate("error.margin_out_of_range", {{"min", "5"}, {"max", "50"}, {"value", value}}));
  }
  return ok();
}

// Returns no parsed value; success means that the text can be used as it stands.
Result<void> parse_heading_numbering(std::string_view style) {
  if (one_of(style, {"none", "decimal", "outline"})) return ok();
  return keyed("error.unknown.heading_numbering", style);
}

// The optional settings build on each other: a pen needs the tool "pen", a model needs a pen, and
// sharpness and pressure need the model. A ribbon also needs the tool "pen" but excludes a named
// pen.
Result<void> check_stroke_style(std::string_view tool, const std::optional<std::string>& pen,
                                std::optional<std::uint8_t> pen_model, std::optional<std::uint8_t> pen_sharpness,
                                std::optional<std::uint8_t> pen_pressure, const std::optional<std::string>& ribbon) {
  if (!one_of(tool, {"pen", "marker", "highlighter", "eraser"})) return keyed("error.unknown.ink_tool", tool);
  bool is_pen = tool == "pen";
  bool pen_ok = false;
  if (pen) {
    if (!is_pen || !one_of(*pen, {"fountain", "ballpoint", "brush"})) return keyed("error.unknown.ink_pen", *pen);
    pen_ok = true;
  }
  bool model2 = false;
  if (pen_model) {
    // 2 is the one model accepted. A stroke that has no model leaves the field unset.
    if (!is_pen || !pen_ok || *pen_model != 2)
      return keyed("error.unknown.ink_pen_model", std::to_string(*pen_model));
    model2 = true;
  }
  auto setting_ok = [](std::uint8_t v) { return v == 0 || v == 25 || v == 50 || v == 75 || v == 100; };
  for (auto setting : {pen_sharpness, pen_pressure}) {
    if (!setting) continue;
    // A "fountain" pen with sharpness 50 but no model fails here; with model 2 it passes, while
    // sharpness 60 fails either way. Sharpness is checked before pressure, and both share one
    // message.
    if (!model2 || !setting_ok(*setting))
      return keyed("error.unknown.ink_pen_setting", std::to_string(*setting));
  }
  if (ribbon) {
    if (!is_pen || pen || !one_of(*ribbon, {"hidden", "revealed"})) return keyed("error.unknown.ink_ribbon", *ribbon);
  }
  return ok();
}

Result<void> check_stroke_width(double width) {
  // The finite test is needed for infinity, which is above zero; NaN and zero fail too.
  if (std::isfinite(width) && width > 0) return ok();
  return CommandError::invalid(translate("error.validation.stroke_width"));
}

Result<void> validate_page_ink(const PageInk& ink) {
  if (!one_of(ink.paperStyle, {"blank", "grid", "lined", "dotted"}))
    return keyed("error.unknown.paper_style", ink.paperStyle);
  for (const auto& s : ink.strokes) {
    QV_TRY(check_stroke_style(s.tool, s.pen, s.penModel, s.penSharpness, s.penPressure, s.ribbon));
    QV_TRY(check_stroke_width(s.width));
    // A stroke needs at least one whole point: 40 bytes are two points, while 0 or 50 bytes are
    // refused.
    if (s.points.empty() || s.points.size() % 20 != 0)
      return CommandError::invalid("stroke points must hold 20 bytes per point, got " +
                                   std::to_string(s.points.size()));
  }
  return ok();
}

std::vector<FileBlock> blocks_to_file_records(const std::vector<ContentBlock>& blocks) {
  std::vector<FileBlock> out;
  out.reserve(blocks.size());
  // The page id and sort order are not carried over and nothing is sorted here, so the blocks must
  // arrive in their final order.
  for (const auto& b : blocks) out.push_back({b.id, b.blockType, b.content, b.attributes, b.parentBlockId});
  return out;
}

std::vector<FileBlock> blocks_to_file_records(std::vector<ContentBlock>&& blocks) {
  std::vector<FileBlock> out;
  out.reserve(blocks.size());
  for (auto& b : blocks)
    out.push_back({std::move(b.id), std::move(b.blockType), std::move(b.content), std::move(b.attributes),
                   std::move(b.parentBlockId)});
  // The texts have been moved out, so the list is emptied rather than left holding hollow blocks.
  blocks.clear();
  return out;
}

ContentBlock file_block_to_content_block(FileBlock block, std::string_view page_id, std::int64_t sort_order) {
  ContentBlock b;
  b.id = std::move(block.id);
  b.pageId = std::string(page_id);
  b.parentBlockId = std::move(block.parentBlockId);
  b.blockType = std::move(block.type);
  b.content = std::move(block.content);
  b.attributes = std::move(block.attributes);
  b.sortOrder = sort_order;
  return b;
}

std::vector<ContentBlock> file_records_to_blocks(std::string_view page_id, std::vector<FileBlock> records) {
  std::vector<ContentBlock> out;
  out.reserve(records.size());
  std::int64_t order = 0;
  // Positions are counted afresh from 0: blocks saved with sort orders 10 and 20 come back as 0
  // and 1.
  for (auto& r : records) out.push_back(file_block_to_content_block(std::move(r), page_id, order++));
  return out;
}

AdoptedContent reassign_block_ids(std::string_view stored_page_id, std::string_view receiving_page_id,
                                  std::vector<ContentBlock> blocks, std::optional<PageInk> ink) {
  // Content returning to its own page keeps its ids, so references to its blocks from elsewhere
  // still hold.
  if (stored_page_id == receiving_page_id) return {std::move(blocks), std::move(ink)};
  std::unordered_map<std::string, std::string> ids;
  for (auto& b : blocks) {
    std::string fresh = new_id();
    // The old id must be noted before it is overwritten. If two blocks share an old id, both get
    // new ones and references follow the later block.
    ids[b.id] = fresh;
    b.id = std::move(fresh);
    b.pageId = std::string(receiving_page_id);
  }
  // A second pass is needed because a child may come before its parent, whose new id would not be
  // known yet.
  for (auto& b : blocks) {
    if (!b.parentBlockId) continue;
    auto it = ids.find(*b.parentBlockId);
    // A parent that is not among these blocks cannot be followed, so the block moves to the top
    // level.
    if (it == ids.end()) b.parentBlockId.reset();
    else b.parentBlockId = it->second;
  }
  if (ink) {
    for (auto& s : ink->strokes) {
      auto it = s.anchorBlockId ? ids.find(*s.anchorBlockId) : ids.end();
      if (it != ids.end()) {
        s.anchorBlockId = it->second;
      } else {
        // The anchor and its two coordinates are cleared together, so no position is left without
        // a block. This also applies to a stroke that had no anchor block to begin with.
        s.anchorBlockId.reset();
        s.anchorX.reset();
        s.anchorY.reset();
      }
    }
  }
  return {std::move(blocks), std::move(ink)};
}

}  // namespace quorvane_lib::vault
