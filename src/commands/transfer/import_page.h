// A page archive or a Markdown file turned into a page ready to insert, with
// the pictures and recordings that travel with it. No database access.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/audio/recording.h"
#include "commands/image/image.h"
#include "core/result.h"
#include "vault/records.h"

namespace quorvane_lib::commands::transfer {

// A linked or carried picture; the bytes are shared by every link that
// names the same file.
struct PendingImage {
  std::optional<std::string> file_name;  // Markdown links only
  std::shared_ptr<const image::CheckedImage> image;
};

struct ImportedPage {
  std::optional<vault::PageInk> ink;
  std::string title;
  std::string page_type;
  std::string paper_style;
  vault::PageLayout layout;
  std::string heading_numbering = "none";
  std::vector<vault::ContentBlock> blocks;
  std::vector<std::string> warnings;
  std::optional<std::string> icon;
  // Keyed by the link text as it stands in the blocks.
  std::map<std::string, PendingImage, std::less<>> images;
  std::map<std::string, std::shared_ptr<const audio::PreparedRecording>, std::less<>> recordings;
  bool resolve_mentions = false;
};

// The most media bytes one import keeps in memory: the declared sizes of an
// archive's entries before any is read, and the bytes actually read.
inline constexpr std::uint64_t kImportMediaBudget = 1'073'741'824;
inline constexpr std::uint64_t kLinkedRecordingLimit = 460'800'044;

// How many media entries an import hashes at once beside its reading: a
// digest runs at about a third of the speed entries are read, so up to
// four, one core left for the reading.
std::size_t import_hashes_at_once();

// error.import_too_large over the name's limit, error.import_unknown_file
// for a name that is neither .md/.markdown nor .quorvane; then the archive
// or Markdown import. With `folder`, a Markdown file's links to local
// pictures and recordings are followed inside it.
Result<ImportedPage> import_file_as_page(std::string_view file_name, std::string bytes,
                                         const std::optional<std::filesystem::path>& folder);

// The title rule of a Markdown import: the first level-1 heading with text
// (removed when it is the first block, its children then lose their
// parent), else the file's stem, else "Untitled".
std::string take_markdown_title(std::vector<vault::ContentBlock>& blocks, std::string_view file_name);

}  // namespace quorvane_lib::commands::transfer
