/*
 * Answers the commands for listing, saving, renaming, deleting and instantiating the user's
 * templates. A handler first reads its arguments, then gets the database, and returns the first
 * error it meets, so a bad argument never reaches the store. The store functions do the work on a
 * connection from with_connection, and their result or error becomes the answer through the page
 * helpers. Instantiating differs: it hands over the database itself instead of a connection.
 */
#include "commands/user_template/user_template_commands.h"

#include "commands/page/locked.h"
#include "commands/user_template/store.h"
#include "router/args.h"

namespace quorvane_lib::commands::user_template {

using page::database_of;
using page::with_connection;

router::Answer list_user_templates(router::Call& call) {
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return page::json_answer(with_connection(**database, [](sqlite3* conn) -> Result<std::string> {
    // A failed query fails the whole command; no rows give "[]", not an error.
    auto rows = list_user_template_rows(conn);
    if (!rows) return std::move(rows).error();
    std::string out = "[";
    for (std::size_t i = 0; i < rows->size(); ++i) {
      if (i) out += ',';
      out += user_template_info_to_json((*rows)[i]);
    }
    return out + "]";
  }));
}

// The test after an optional read catches only an argument that could not be read. One that was
// left out passes as an empty optional, and save_user_template receives both ids as they are, so
// this handler does not decide between page and collection.
router::Answer save_as_template(router::Call& call) {
  auto page_id = router::read_optional_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto collection_id = router::read_optional_arg<std::string>(call, "collectionId");
  if (!collection_id) return std::move(collection_id).error();
  auto name = router::read_arg<std::string>(call, "name");
  if (!name) return std::move(name).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return page::json_answer(with_connection(**database, [&](sqlite3* conn) -> Result<std::string> {
    auto saved = save_user_template(conn, *page_id, *collection_id, *name);
    if (!saved) return std::move(saved).error();
    // The skipped recordings are reported beside the new template's info, so a save that left some
    // out still succeeds.
    return saved_user_template_to_json(saved->info, saved->skipped_recordings);
  }));
}

router::Answer rename_user_template(router::Call& call) {
  auto id = router::read_arg<std::string>(call, "id");
  if (!id) return std::move(id).error();
  auto name = router::read_arg<std::string>(call, "name");
  if (!name) return std::move(name).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return page::json_answer(with_connection(**database, [&](sqlite3* conn) -> Result<std::string> {
    auto info = rename_user_template_row(conn, *id, *name);
    if (!info) return std::move(info).error();
    // Answers with the row's info as the store returns it, not with the name that was sent.
    return user_template_info_to_json(*info);
  }));
}

router::Answer delete_user_template(router::Call& call) {
  auto id = router::read_arg<std::string>(call, "id");
  if (!id) return std::move(id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  // There is nothing to send back after a delete, so success is a null answer; the store's error
  // still passes through.
  return page::null_answer(
      with_connection(**database, [&](sqlite3* conn) { return delete_user_template_row(conn, *id); }));
}

router::Answer instantiate_user_template(router::Call& call) {
  auto id = router::read_arg<std::string>(call, "id");
  if (!id) return std::move(id).error();
  auto workspace_id = router::read_arg<std::string>(call, "workspaceId");
  if (!workspace_id) return std::move(workspace_id).error();
  auto parent_id = router::read_optional_arg<std::string>(call, "parentId");
  if (!parent_id) return std::move(parent_id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  // The parent may be absent and is passed on as an empty optional.
  return page::json_answer(instantiate_user_template_json(**database, *id, *workspace_id, *parent_id));
}

}  // namespace quorvane_lib::commands::user_template
