// The records of a page's content and print layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvane_lib::vault {

// A stored block row, and the block as the interface receives it.
struct ContentBlock {
  std::string id;
  std::string pageId;
  std::optional<std::string> parentBlockId;
  std::string blockType;
  std::string content;
  std::string attributes;
  std::int64_t sortOrder = 0;
  bool operator==(const ContentBlock&) const = default;
};

// A block as the editor sends it for saving.
struct ContentBlockInput {
  std::optional<std::string> id;
  std::optional<std::string> parentBlockId;
  std::string blockType;
  std::string content;
  std::optional<std::string> attributes;
  std::int64_t sortOrder = 0;
  bool operator==(const ContentBlockInput&) const = default;
};

// A block as page files, appendices and templates carry it.
struct FileBlock {
  std::string id;
  std::string type;
  std::string content;
  std::string attributes;
  std::optional<std::string> parentBlockId;
  bool operator==(const FileBlock&) const = default;
};

struct AudioAnchor {
  std::string recordingId;
  std::uint64_t offsetMs = 0;
  std::optional<std::string> url;
  bool operator==(const AudioAnchor&) const = default;
};

struct PageInkStroke {
  std::optional<AudioAnchor> audioAnchor;
  std::string tool;
  std::optional<std::string> pen;
  std::optional<std::uint8_t> penModel;
  std::optional<std::uint8_t> penSharpness;
  std::optional<std::uint8_t> penPressure;
  std::optional<std::string> ribbon;
  std::int64_t color = 0;
  double width = 0;
  std::int64_t zIndex = 0;
  std::string points;  // raw bytes, 20 per point
  std::optional<std::string> anchorBlockId;
  std::optional<double> anchorX;
  std::optional<double> anchorY;
  bool operator==(const PageInkStroke&) const = default;
};

// A stored stroke as the ink commands answer it: its points decoded.
struct InkStroke {
  std::optional<AudioAnchor> audioAnchor;
  std::string id;
  std::string layerId;
  std::string tool;
  std::optional<std::string> pen;
  std::optional<std::uint8_t> penModel;
  std::optional<std::uint8_t> penSharpness;
  std::optional<std::uint8_t> penPressure;
  std::optional<std::string> ribbon;
  std::int64_t color = 0;
  double width = 0;
  std::vector<float> points;
  std::int64_t pointCount = 0;  // as stored, not recounted
  std::int64_t zIndex = 0;
  bool operator==(const InkStroke&) const = default;
};

struct PageInk {
  std::optional<std::int64_t> pdfPageIndex;
  std::string paperStyle;
  double width = 0;
  double height = 0;
  std::vector<PageInkStroke> strokes;
  bool operator==(const PageInk&) const = default;
};

struct PageLayout {
  std::string mode;
  std::string paperSize;
  std::string orientation;
  double marginMm = 0;
  bool operator==(const PageLayout&) const = default;
};

struct PageHeader {
  std::string title;
  std::string pageType;
  std::string paperStyle;
  std::optional<std::string> icon;
  PageLayout layout;
  std::string headingNumbering = "none";
  bool operator==(const PageHeader&) const = default;
};

struct PageContent {
  std::vector<ContentBlock> blocks;
  std::optional<PageInk> ink;
  bool operator==(const PageContent&) const = default;
};

struct ManifestVersion {
  std::string format;
  std::uint32_t version = 0;
};

struct Manifest {
  std::string format;
  std::uint32_t version = 0;
  std::string pageId;
  std::string title;
  std::string pageType;
  std::string paperStyle;
  std::optional<std::string> icon;
  PageLayout layout;
  std::string headingNumbering = "none";
};

struct InkFile {
  std::vector<PageInk> layers;
};

ContentBlock new_content_block(std::string_view page_id, std::string_view block_type, std::string content,
                               std::string attributes);
// The empty paragraph of a page.
ContentBlock new_paragraph_block(std::string_view page_id);

PageLayout default_page_layout();
Result<void> validate_page_layout(const PageLayout& layout);
Result<void> parse_heading_numbering(std::string_view style);

// Stroke style and layer checks of ink read from outside.
Result<void> check_stroke_style(std::string_view tool, const std::optional<std::string>& pen,
                                std::optional<std::uint8_t> pen_model, std::optional<std::uint8_t> pen_sharpness,
                                std::optional<std::uint8_t> pen_pressure, const std::optional<std::string>& ribbon);
// Finite and above zero (a positive subnormal passes).
Result<void> check_stroke_width(double width);
Result<void> validate_page_ink(const PageInk& ink);

std::vector<FileBlock> blocks_to_file_records(const std::vector<ContentBlock>& blocks);
// The same, taking the blocks' texts instead of copying them.
std::vector<FileBlock> blocks_to_file_records(std::vector<ContentBlock>&& blocks);
ContentBlock file_block_to_content_block(FileBlock block, std::string_view page_id, std::int64_t sort_order);
std::vector<ContentBlock> file_records_to_blocks(std::string_view page_id, std::vector<FileBlock> records);

// Content read from a file, adopted into the receiving page: fresh ids when
// the stored page id differs, references following them.
struct AdoptedContent {
  std::vector<ContentBlock> blocks;
  std::optional<PageInk> ink;
};
AdoptedContent reassign_block_ids(std::string_view stored_page_id, std::string_view receiving_page_id,
                                  std::vector<ContentBlock> blocks, std::optional<PageInk> ink);

// Message numbers: shortest plain form, no ".0".
std::string message_number(double x);

}  // namespace quorvane_lib::vault
