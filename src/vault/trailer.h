// The appendix trailer of a page's Markdown form: the exact blocks and ink,
// with a fingerprint of the body they belong to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "vault/records.h"

namespace quorvane_lib::vault {

inline constexpr std::string_view appendix_marker = "<!-- quorvane:page";

struct BodyFingerprint {
  std::uint64_t length = 0;
  std::string hash;  // 16 lower-case hexadecimal digits
  bool operator==(const BodyFingerprint&) const = default;
};

struct Appendix {
  std::string format;
  std::uint32_t version = 0;
  std::string pageId;
  std::string title;
  std::string pageType;
  std::string paperStyle;
  BodyFingerprint body;
  std::vector<FileBlock> blocks;
  std::vector<PageInk> ink;
};

struct ParsedMarkdownPage {
  std::optional<PageInk> ink;
  std::vector<ContentBlock> blocks;
  bool from_appendix = false;
};

BodyFingerprint body_fingerprint(std::string_view body);
Result<std::string> render_markdown_page(std::string_view page_id, const PageHeader& header,
                                         const std::vector<ContentBlock>& blocks, std::string_view body);
Result<std::string> write_page_appendix(std::string text, const Appendix& appendix);
Result<ParsedMarkdownPage> parse_page_file(std::string_view page_id, std::string_view text);

}  // namespace quorvane_lib::vault
