// The segments and words of a transcript stored in an audio block, as the
// transcript search index reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/parse.h"
#include "json/record.h"

namespace quorvane_lib::commands::audio_search {

struct Word {
  std::string text;
  std::uint64_t startMs = 0;
  std::uint64_t endMs = 0;
  bool operator==(const Word&) const = default;
};

// Any other key of a segment (its end time) is skipped.
struct Segment {
  std::string text;
  std::uint64_t startMs = 0;
  std::vector<Word> words;
  bool operator==(const Segment&) const = default;
};

inline auto json_mapping(json::tag<Word>) {
  return json::record<Word>("Word", json::field("text", &Word::text), json::field("startMs", &Word::startMs),
                            json::field("endMs", &Word::endMs));
}
inline auto json_mapping(json::tag<Segment>) {
  return json::record<Segment>("Segment", json::field("text", &Segment::text),
                               json::field("startMs", &Segment::startMs),
                               json::field("words", &Segment::words, json::defaulted));
}

Result<Segment, json::Error> read_transcript_segment(std::string_view text);
Result<Word, json::Error> read_transcript_word(std::string_view text);

}  // namespace quorvane_lib::commands::audio_search
