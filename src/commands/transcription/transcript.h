// A transcript kept in an audio block's attributes under "transcription",
// and the result a finished transcription hands back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/json.h"

namespace quorvane_lib::commands::transcription {

inline constexpr std::uint8_t kTranscriptVersion = 1;

struct Word {
  std::string text;  // with the punctuation attached to it
  std::uint64_t startMs = 0;
  std::uint64_t endMs = 0;
  bool operator==(const Word&) const = default;
};

struct Segment {
  std::uint64_t startMs = 0;
  std::uint64_t endMs = 0;
  std::string text;  // trimmed, never empty
  std::vector<Word> words;
  bool operator==(const Segment&) const = default;
};

struct Transcript {
  std::uint8_t version = kTranscriptVersion;
  std::string model;
  std::string modelSha256;
  std::string language;  // "fr" or "en"
  std::vector<Segment> segments;
  bool operator==(const Transcript&) const = default;
};

struct TranscriptionResult {
  std::string pageId;
  std::string blockId;
  std::string url;  // the block's recording when the job started
  Transcript transcription;
  bool operator==(const TranscriptionResult&) const = default;
};

// The record form: keys in the order of the members above. Readers take the
// keys in any order, so the sorted stored form reads back the same.
inline auto json_mapping(json::tag<Word>) {
  return json::record<Word>("Word", json::field("text", &Word::text), json::field("startMs", &Word::startMs),
                            json::field("endMs", &Word::endMs));
}
inline auto json_mapping(json::tag<Segment>) {
  return json::record<Segment>("Segment", json::field("startMs", &Segment::startMs),
                               json::field("endMs", &Segment::endMs), json::field("text", &Segment::text),
                               json::field("words", &Segment::words));
}
inline auto json_mapping(json::tag<Transcript>) {
  return json::record<Transcript>("Transcript", json::field("version", &Transcript::version),
                                  json::field("model", &Transcript::model),
                                  json::field("modelSha256", &Transcript::modelSha256),
                                  json::field("language", &Transcript::language),
                                  json::field("segments", &Transcript::segments));
}
inline auto json_mapping(json::tag<TranscriptionResult>) {
  return json::record<TranscriptionResult>(
      "TranscriptionResult", json::field("pageId", &TranscriptionResult::pageId),
      json::field("blockId", &TranscriptionResult::blockId), json::field("url", &TranscriptionResult::url),
      json::field("transcription", &TranscriptionResult::transcription));
}

// The transcript as a JSON object of its five keys (record order; the
// stored form is this value written with sorted keys).
Result<json::Value> serialize_transcript(const Transcript& transcript);
// The stored form on its own: compact, keys in ascending byte order.
std::string transcript_stored_text(const Transcript& transcript);
// Either form back; the reader's error otherwise.
Result<Transcript, json::Error> read_transcript(std::string_view text);
Result<Transcript, json::Error> read_transcript(const json::Value& value);

}  // namespace quorvane_lib::commands::transcription
