// Global search over every kind of content, and the backlinks of a page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "router/call.h"

struct sqlite3;

namespace quorvane_lib::commands::content {

struct AudioDestination {
  std::string page_id;
  std::string audio_block_id;
  std::uint64_t offset_ms = 0;
};

struct SearchHit {
  std::string entity_type;
  std::string entity_id;
  std::string workspace_id;
  std::string title;
  std::string excerpt;
  std::int64_t updated_at = 0;
  std::optional<AudioDestination> audio_destination;  // transcripts only
};

struct Backlink {
  std::string page_id;
  std::string title;
  std::string workspace_id;
};

// Characters kept before the match, and the window length, in scalar values.
inline constexpr std::size_t kExcerptLead = 48;
inline constexpr std::size_t kExcerptLength = 180;

// Up to 180 characters of `text` starting 48 before the first case-folded
// occurrence of `query` (from the start without one).
std::string build_excerpt(std::string_view text, std::string_view query);

// The body of search_everything; the caller holds the database lock.
Result<std::vector<SearchHit>> global_search(sqlite3* handle, std::string_view query,
                                             const std::optional<std::string>& workspace_id);
Result<std::vector<Backlink>> read_backlinks(sqlite3* handle, std::string_view page_id);

void write_hits(std::string& out, const std::vector<SearchHit>& hits);

router::Answer search_everything(router::Call& call);
router::Answer list_backlinks(router::Call& call);

}  // namespace quorvane_lib::commands::content
