// Pictures of a Word export: the PNGs the interface rendered for image and
// equation blocks, and the ink drawings rasterised per group.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "export/docx/writer.h"
#include "export/scene/scene.h"
#include "vault/records.h"

namespace quorvane_lib::export_::docx {

// The text area of the page in EMU: the largest extent of a picture.
inline constexpr std::uint64_t max_extent_cx = 5731510;
inline constexpr std::uint64_t max_extent_cy = 8863330;

// The EMU extent of a picture of w x h scene units, fitted to the text area.
std::pair<std::uint64_t, std::uint64_t> picture_extent(float w, float h);

// The picture paragraph of an image or equation block, or none when the
// block has no usable picture in its band.
std::optional<Paragraph> block_picture(const scene::ExportScene& scene, std::string_view block_id);

// Drawing paragraphs: after the block at an index of the walk, or at the end.
struct DrawingParagraphs {
  std::map<std::size_t, Paragraph> after_block;
  std::optional<Paragraph> at_end;
  bool any() const { return at_end || !after_block.empty(); }
};
Result<DrawingParagraphs> group_drawings(const scene::ExportScene& scene,
                                         const std::vector<vault::ContentBlock>& blocks);

}  // namespace quorvane_lib::export_::docx
