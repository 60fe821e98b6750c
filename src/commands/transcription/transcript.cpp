/*
 * Converts transcripts to JSON values and stored text and reads them back, using the field
 * mappings declared beside the types.
 */
#include "commands/transcription/transcript.h"

#include "commands/transcription/errors.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::transcription {

Result<json::Value> serialize_transcript(const Transcript& transcript) {
  // Writing the record out and parsing it again turns it into a generic value.
  auto value = json::parse(json::to_compact_string(transcript));
  if (!value) return transcription_failure("transcribe", value.error().text());
  return std::move(value).value();
}

std::string transcript_stored_text(const Transcript& transcript) {
  auto value = serialize_transcript(transcript);
  // A conversion that fails comes back as empty text, not as an error.
  return value ? vault::json_value_to_string(*value) : std::string();
}

Result<Transcript, json::Error> read_transcript(std::string_view text) {
  return vault::read_stored_text<Transcript>(text);
}

Result<Transcript, json::Error> read_transcript(const json::Value& value) {
  return json::read<Transcript>(value, json::document_options());
}

}  // namespace quorvane_lib::commands::transcription
