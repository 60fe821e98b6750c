// Transcript segments in the global search: one "audio_segment" row of
// search_documents per segment, its body the segment's normalised text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/audio_search/transcript_scan.h"
#include "commands/content/audio_segments.h"

namespace quorvane_lib::commands::audio_search {

// Each character lower-cased on its own (no context rules, so a final
// capital sigma gives σ), letters and numbers kept, every run of other
// characters between two kept ones turned into one space.
std::string normalize_search_text(std::string_view text);

// The segments of a version-1 transcript in the attributes bytes, in order;
// none for anything else (not JSON, not UTF-8, a missing or mistyped field,
// another version). Never an error.
std::vector<IndexedSegment> indexed_transcript_segments(std::string_view attributes);

// `["<page>","<block>",<position>]`
std::string segment_entity_id(std::string_view page_id, std::string_view block_id, std::size_t position);

// Where in the segment the query begins: the start of the word the first
// occurrence starts in, else the segment's start.
std::uint64_t segment_offset_ms(const IndexedSegment& segment, std::string_view normalized_query);

using content::reindex_audio_segments;
using content::search_audio_segments;

}  // namespace quorvane_lib::commands::audio_search
