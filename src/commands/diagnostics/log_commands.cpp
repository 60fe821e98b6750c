#include "commands/diagnostics/log_commands.h"

#include "diagnostics/log.h"
#include "json/write.h"

namespace quorvane_lib::commands::diagnostics {

router::Answer read_recent_log(router::Call&) {
  auto tail = quorvane_lib::diagnostics::read_recent_log();
  if (!tail) return std::move(tail).error();
  std::string out;
  json::append_string(out, *tail);
  return router::Answer::json(std::move(out));
}

router::Answer open_log_folder(router::Call&) {
  auto opened = quorvane_lib::diagnostics::open_log_folder();
  if (!opened) return std::move(opened).error();
  return router::Answer::null();
}

}  // namespace quorvane_lib::commands::diagnostics
