/*
 * Hands the interface the recent program log as a JSON string and opens the log folder in the
 * desktop. The commands only turn results into router answers; the opening itself is a separate
 * function that needs no router call.
 */
#include "commands/diagnostics/log_commands.h"

#include "core/i18n.h"
#include "diagnostics/log.h"
#include "json/write.h"
#include "platform/opener/opener.h"

namespace quorvane_lib::commands::diagnostics {

router::Answer read_recent_log(router::Call&) {
  // Needs the full qualification: the bare name, or `diagnostics::` alone, would be looked up in
  // this command namespace first.
  auto tail = quorvane_lib::diagnostics::read_recent_log();
  if (!tail) return std::move(tail).error();
  std::string out;
  json::append_string(out, *tail);
  return router::Answer::json(std::move(out));
}

router::Answer open_log_folder(router::Call&) {
  auto opened = open_log_folder_in_opener();
  if (!opened) return std::move(opened).error();
  return router::Answer::null();
}

Result<void> open_log_folder_in_opener() {
  Result<std::filesystem::path> folder = quorvane_lib::diagnostics::log_folder_path();
  if (!folder) return std::move(folder).error();
  Result<void> opened = platform::opener::open_path(*folder);
  // Only a failed opening gets the translated text with its cause filled in; an error in finding
  // the folder is passed on unchanged above.
  if (!opened) return CommandError::invalid(translate("error.open_log_folder", {{"error", opened.error().cause()}}));
  return ok();
}

}  // namespace quorvane_lib::commands::diagnostics
