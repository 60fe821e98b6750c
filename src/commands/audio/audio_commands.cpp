/*
 * Answers the two recording commands: reading a stored recording and saving a new one from a raw
 * request body. A save passes through the headers, then the samples, then the database, and the
 * first refusal is the answer. The samples stay in the request body throughout, since the prepared
 * recording only points into them.
 */
#include "commands/audio/audio_commands.h"

#include "commands/audio/header_values.h"
#include "commands/audio/recording.h"
#include "commands/audio/save.h"
#include "commands/image/image_commands.h"
#include "commands/page/locked.h"
#include "commands/transfer/import_file.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "json/write.h"
#include "router/args.h"

namespace quorvane_lib::commands::audio {

using page::database_of;
using page::with_connection;

// The shared file-serving code does the work; the resolver passed in limits it to recordings of
// the page's vault.
router::Answer read_vault_audio(router::Call& call) { return image::serve_vault_file(call, resolve_vault_audio_path); }

router::Answer save_audio_recording(router::Call& call) {
  const platform::shell::RawBody* body = call.raw_body();
  std::optional<std::string> page_id, recorded_at_text, recording_id;
  if (body) {
    auto read = [&](std::string_view name, std::optional<std::string>& into) {
      return transfer::read_raw_header_into(*body, name, into);
    };
    if (auto got = read("x-page-id", page_id); !got) return std::move(got).error();
    if (!page_id) return CommandError::invalid(translate("error.header.missing_page_id"));
    if (auto got = read("x-recorded-at", recorded_at_text); !got) return std::move(got).error();
    if (auto got = read("x-recording-id", recording_id); !got) return std::move(got).error();
    // The id is optional, but one that is present must be a UUID.
    if (recording_id && !is_uuid_text(*recording_id)) return invalid_recording_id_error();
  }
  // Past this line page_id is set: a body without that header has already returned above.
  if (!body) return CommandError::invalid(translate("error.body.audio"));
  // An unreadable start time is no error: the save takes the present.
  std::optional<std::int64_t> recorded_at;
  if (recorded_at_text) recorded_at = parse_decimal_i64(*recorded_at_text);
  // Checked and hashed before the database is asked for, so a bad body never gets that far.
  auto prepared = prepare_recording_samples(body->bytes);
  if (!prepared) return std::move(prepared).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  auto saved = with_connection(**database, [&](sqlite3* conn) {
    return save_recording(conn, *page_id, recorded_at.value_or(now_millis()), *prepared, recording_id);
  });
  if (!saved) return std::move(saved).error();
  return router::Answer::json(json::to_compact_string(*saved));
}

}  // namespace quorvane_lib::commands::audio
