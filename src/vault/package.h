// The page file: a ZIP package with a manifest, the blocks and the ink.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "vault/records.h"

struct zip;

namespace quorvane_lib::vault {

inline constexpr std::string_view page_file_format = "quorvane.page";
inline constexpr std::uint32_t page_file_version = 4;
inline constexpr std::string_view page_file_mimetype = "application/x-quorvane";
inline constexpr std::string_view page_file_extension = "quorvane";
inline constexpr std::size_t max_entry_bytes = 536870912;

struct PageArchiveContent {
  std::string pageId;
  PageHeader header;
  std::vector<ContentBlock> blocks;
  std::optional<PageInk> ink;
};

Result<std::string> write_page_archive(std::string_view page_id, const PageHeader& header,
                                       const std::vector<ContentBlock>& blocks, const std::optional<PageInk>& ink);
Result<PageArchiveContent> read_page_archive(std::string_view bytes);
// One entry, read whole; never more than one byte past the entry limit.
Result<std::string> read_archive_entry(::zip* archive, std::string_view name);

// The blocks and ink of a read page file, as they belong to the receiving page.
AdoptedContent adopt_parsed_page(PageArchiveContent parsed, std::string_view receiving_page_id);

CommandError page_file_damaged_error(std::string_view detail);
CommandError page_file_encode_error(std::string_view cause);

// None when the file does not exist.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// The "unknown format" detail: the name in double quotes, escaped.
std::string quoted_format_name(std::string_view name);

}  // namespace quorvane_lib::vault
