/*
 * Answers two router calls: one writes the built-in templates as a JSON array, the other builds a
 * template and hands it to the template engine with a workspace and an optional parent. Both work
 * inside page::with_connection, where the language is resolved on each call, so a changed setting
 * takes effect at the next one. A failure at any step ends the call with that error.
 */
#include "commands/builtin_template/builtin_commands.h"

#include "commands/builtin_template/builtin.h"
#include "commands/page/locked.h"
#include "commands/template/engine.h"
#include "router/args.h"

namespace quorvane_lib::commands::builtin_template {

router::Answer list_builtin_templates(router::Call& call) {
  auto database = page::database_of(call);
  if (!database) return std::move(database).error();
  return page::json_answer(page::with_connection(**database, [&](sqlite3* conn) -> Result<std::string> {
    auto language = template_language(conn);
    if (!language) return std::move(language).error();
    auto infos = collect_builtin_template_infos(builtin_template_ids(), *language == UiLanguage::French);
    std::string out = "[";
    for (std::size_t i = 0; i < infos.size(); ++i) {
      if (i) out += ",";
      append_builtin_template_info(out, infos[i]);
    }
    return out + "]";
  }));
}

router::Answer instantiate_builtin_template(router::Call& call) {
  auto id = router::read_arg<std::string>(call, "id");
  if (!id) return std::move(id).error();
  auto workspace_id = router::read_arg<std::string>(call, "workspaceId");
  if (!workspace_id) return std::move(workspace_id).error();
  // An absent parentId is not an error; only a failed read is. The optional itself is passed on to
  // the engine.
  auto parent_id = router::read_optional_arg<std::string>(call, "parentId");
  if (!parent_id) return std::move(parent_id).error();
  auto database = page::database_of(call);
  if (!database) return std::move(database).error();
  return page::json_answer(page::with_connection(**database, [&](sqlite3* conn) -> Result<std::string> {
    auto language = template_language(conn);
    if (!language) return std::move(language).error();
    auto document = build_builtin_template(*id, *language == UiLanguage::French);
    if (!document) return std::move(document).error();
    return templates::instantiate_template_json(conn, *document, *workspace_id, *parent_id);
  }));
}

}  // namespace quorvane_lib::commands::builtin_template
