/*
 * Answers the transcript index calls without touching the database: reindexing reports success and
 * a search finds no hits.
 */
#include "commands/content/audio_segments.h"

namespace quorvane_lib::commands::content {

Result<void> reindex_audio_segments(sqlite3*, const std::optional<std::string>&) { return {}; }

Result<std::vector<SearchHit>> search_audio_segments(sqlite3*, std::string_view, const std::optional<std::string>&) {
  return std::vector<SearchHit>{};
}

}  // namespace quorvane_lib::commands::content
