/*
 * Parses one stored segment or word from JSON text, using its type's json_mapping, and passes a
 * failure back as json::Error.
 */
#include "commands/audio_search/transcript_records.h"

#include "vault/records_json.h"

namespace quorvane_lib::commands::audio_search {

Result<Segment, json::Error> read_transcript_segment(std::string_view text) {
  return vault::read_stored_text<Segment>(text);
}

Result<Word, json::Error> read_transcript_word(std::string_view text) { return vault::read_stored_text<Word>(text); }

}  // namespace quorvane_lib::commands::audio_search
