// Reading the transcript out of an audio block's attributes in one pass
// over the bytes, without building the JSON tree: the search reconciles
// every audio block before each query, and the tree of a long transcript
// costs more than everything else it does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_lib::commands::audio_search {

struct IndexedWord {
  std::string text;
  std::uint64_t startMs = 0;
  std::uint64_t endMs = 0;
  bool operator==(const IndexedWord&) const = default;
};
struct IndexedSegment {
  std::string text;
  std::uint64_t startMs = 0;
  std::vector<IndexedWord> words;
  bool operator==(const IndexedSegment&) const = default;
};

struct TranscriptScan {
  // The length of the segments array of a version-1 transcript (0 for
  // anything else): the rows that still stand for a segment.
  std::size_t standing = 0;
  // Every segment, when each is whole; empty otherwise.
  std::vector<IndexedSegment> segments;
  bool operator==(const TranscriptScan&) const = default;
};

// The same answer as reading the parsed tree: attributes that are not JSON
// (invalid UTF-8 included) give nothing. Text the single pass is not sure
// of (fractions, exponents, long integers, surrogate escapes, deep
// nesting) goes through the full reader instead.
TranscriptScan scan_transcript(std::string_view attributes, bool with_words);
// The tree reading, for those texts (and as the reference of the tests).
TranscriptScan scan_transcript_by_tree(std::string_view attributes, bool with_words);

}  // namespace quorvane_lib::commands::audio_search
