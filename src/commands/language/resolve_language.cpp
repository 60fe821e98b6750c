/*
 * Answers with the tag of the interface language that the `setting` argument leads to, as a JSON
 * string, or with the error of reading that argument.
 */
#include "commands/language/resolve_language.h"

#include "core/i18n.h"
#include "json/json.h"
#include "router/args.h"

namespace quorvane_lib::commands::language {

router::Answer resolve_language(router::Call& call) {
  auto setting = router::read_arg<std::string>(call, "setting");
  if (!setting) return std::move(setting).error();
  std::string out;
  json::append_string(out, ui_language_tag(system_ui_language(*setting)));
  return router::Answer::json(std::move(out));
}

}  // namespace quorvane_lib::commands::language
