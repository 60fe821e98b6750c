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
  auto parent_id = router::read_optional_arg<std::string>(call, "parentId");
  if (!parent_id) return std::move(parent_id).error();
  auto database = page::database_of(call);
  if (!database) return std::move(database).error();
  return page::json_answer(page::with_connection(
      **database, [&](sqlite3* conn) { return instantiate_template_json(conn, *document, *workspace_id, *parent_id); }));
}

}  // namespace quorvane_lib::commands::templates
