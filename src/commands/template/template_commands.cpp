/*
 * Reads the template, the workspace and the optional parent from the call, then applies the
 * document and answers with the created pages and collections as JSON. The first step that fails
 * ends the command with its error. The arguments come before the database, so a malformed request
 * never reaches it.
 */
#include "commands/template/template_commands.h"

#include "commands/page/locked.h"
#include "commands/template/engine.h"
#include "router/args.h"

namespace quorvane_lib::commands::templates {

router::Answer instantiate_template(router::Call& call) {
  auto document = router::read_arg<Template>(call, "template");
  if (!document) return std::move(document).error();
  auto workspace_id = router::read_arg<std::string>(call, "workspaceId");
  if (!workspace_id) return std::move(workspace_id).error();
  // Two layers: a failed read is an error, an absent parent an empty optional.
  auto parent_id = router::read_optional_arg<std::string>(call, "parentId");
  if (!parent_id) return std::move(parent_id).error();
  auto database = page::database_of(call);
  if (!database) return std::move(database).error();
  auto instance = instantiate_template_with_short_lock(**database, *document, *workspace_id, *parent_id);
  if (!instance) return page::json_answer(Result<std::string>(std::move(instance).error()));
  return page::json_answer(Result<std::string>(template_instance_result_to_json(*instance)));
}

}  // namespace quorvane_lib::commands::templates
