// The page file: a ZIP package with a manifest, the blocks and the ink.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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

// One member of an archive built in memory.
struct ZipEntry {
  std::string name;
  std::string_view data;  // held by the caller until the call returns
  bool deflate = true;
};
struct ZipFailure {
  std::string text;  // libzip's own words
};
// The ZIP bytes of the entries in order, with fixed member times.
Result<std::string, ZipFailure> pack_zip_in_memory(const std::vector<ZipEntry>& entries);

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

// One entry read with a cap: never more than `most` bytes, nor more than one
// byte past the size its header declares (an entry whose data outruns that
// size is a read failure). An entry that declares `most` bytes or more is
// too_large before anything is inflated. The caller tells a missing entry
// from a fault.
struct ArchiveEntryRead {
  enum class Status { found, read, missing, lookup_failed, read_failed, too_large };
  Status status = Status::missing;
  std::string bytes;               // read
  std::string text;                // the failures: the reader's text
  std::uint64_t declared_size = 0;  // found, read, read_failed, too_large
};
// The entry's declared size without reading it: found, missing or
// lookup_failed.
ArchiveEntryRead look_up_archive_entry(::zip* archive, std::string_view name);
ArchiveEntryRead read_archive_entry_at_most(::zip* archive, std::string_view name, std::size_t most);

struct OpenedArchiveCloser {
  void operator()(::zip* archive) const;
};
using OpenedArchive = std::unique_ptr<::zip, OpenedArchiveCloser>;
// A page file in memory opened for reading; the bytes must outlive it. A
// refusal is error.page_file_damaged with the reader's text.
Result<OpenedArchive> open_archive_bytes(std::string_view bytes);

// The blocks and ink of a read page file, as they belong to the receiving page.
AdoptedContent adopt_parsed_page(PageArchiveContent parsed, std::string_view receiving_page_id);

CommandError page_file_damaged_error(std::string_view detail);
CommandError page_file_encode_error(std::string_view cause);

// None when the file does not exist.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// The "unknown format" detail: the name in double quotes, escaped.
std::string quoted_format_name(std::string_view name);

}  // namespace quorvane_lib::vault
