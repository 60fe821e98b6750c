#include "commands/audio/audio_commands.h"

#include <limits>

#include "commands/audio/header_values.h"
#include "commands/audio/recording.h"
#include "commands/audio/save.h"
#include "commands/page/locked.h"
#include "commands/transfer/import_file.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "json/write.h"
#include "router/args.h"

namespace quorvane_lib::commands::audio {

using page::database_of;
using page::with_connection;

router::Answer read_vault_audio(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto path = router::read_arg<std::string>(call, "path");
  if (!path) return std::move(path).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  // The lock is held while the path is found, not for the read.
  auto file =
      with_connection(**database, [&](sqlite3* conn) { return resolve_vault_audio_path(conn, *page_id, *path); });
  if (!file) return std::move(file).error();
  auto bytes = transfer::read_regular_file(file->string(), std::numeric_limits<std::uint64_t>::max(),
                                           CommandError::io(file->string() + " is not a regular file"));
  if (!bytes) return std::move(bytes).error();
  return router::Answer::raw(std::move(bytes).value());
}

router::Answer save_audio_recording(router::Call& call) {
  const platform::shell::RawBody* body = call.raw_body();
  std::optional<std::string> page_id, recorded_at_text, recording_id;
  if (body) {
    auto read = [&](std::string_view name, std::optional<std::string>& into) -> Result<void> {
      auto value = transfer::read_raw_header(*body, name);
      if (!value) return std::move(value).error();
      into = std::move(value).value();
      return ok();
    };
    if (auto got = read("x-page-id", page_id); !got) return std::move(got).error();
    if (!page_id) return CommandError::invalid(translate("error.header.missing_page_id"));
    if (auto got = read("x-recorded-at", recorded_at_text); !got) return std::move(got).error();
    if (auto got = read("x-recording-id", recording_id); !got) return std::move(got).error();
    if (recording_id && !is_uuid_text(*recording_id)) return invalid_recording_id_error();
  }
  if (!body) return CommandError::invalid(translate("error.body.audio"));
  // An unreadable start time is no error: the save takes the present.
  std::optional<std::int64_t> recorded_at;
  if (recorded_at_text) recorded_at = parse_decimal_i64(*recorded_at_text);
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
