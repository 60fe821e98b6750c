// The user's saved templates: rows of `user_templates` holding a template
// document each, listed for every workspace and instantiated into any.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/template/capture_helpers.h"
#include "commands/template/template.h"
#include "core/result.h"
#include "db/open.h"

namespace quorvane_lib::commands::user_template {

// A row without its document.
struct UserTemplateInfo {
  std::string id;
  std::string workspace_id;
  std::string name;
  templates::TemplateKind kind = templates::TemplateKind::Page;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// {"id","workspaceId","name","kind","createdAt","updatedAt"}
std::string user_template_info_to_json(const UserTemplateInfo& info);
// The same keys, then "skippedRecordings".
std::string saved_user_template_to_json(const UserTemplateInfo& info, std::uint64_t skipped_recordings);

// The name without White_Space at either end; error.template.empty_name when
// nothing is left.
Result<std::string> check_template_name(std::string_view name);

// error.template.unknown_user naming the id when there is no such row.
Result<UserTemplateInfo> load_user_template_info(sqlite3* conn, std::string_view id);
// The row and its stored text, as it stands.
struct StoredUserTemplate {
  UserTemplateInfo info;
  std::string text;
};
Result<StoredUserTemplate> load_user_template_text(sqlite3* conn, std::string_view id);
// The stored text read as a template; error.template.damaged with the
// reader's text when it does not read as one. Format and version are the
// application's to check.
Result<templates::Template> read_user_template_document(const StoredUserTemplate& stored);
// Both, under the caller's lock.
Result<templates::Template> load_user_template_document(sqlite3* conn, std::string_view id);

// Every row, by name without regard to ASCII case, equal names oldest first.
Result<std::vector<UserTemplateInfo>> list_user_template_rows(sqlite3* conn);

struct SavedUserTemplate {
  UserTemplateInfo info;
  std::uint64_t skipped_recordings = 0;
};
// Captures one page (with the pages below it) or one collection (with the
// collections its relations reach) and stores it with one INSERT at the end.
Result<SavedUserTemplate> save_user_template(sqlite3* conn, const std::optional<std::string>& page_id,
                                             const std::optional<std::string>& collection_id, std::string_view name);
// Rewrites the document under the new name; members the reader does not
// know are not kept.
Result<UserTemplateInfo> rename_user_template_row(sqlite3* conn, std::string_view id, std::string_view name);
Result<void> delete_user_template_row(sqlite3* conn, std::string_view id);
// The stored document applied as any template is; the row stays as it is.
Result<std::string> instantiate_user_template_json(sqlite3* conn, std::string_view id, std::string_view workspace_id,
                                                   const std::optional<std::string>& parent_id);
// The same, the lock taken only to read the row and to write the template's
// rows (instantiate_template_with_short_lock).
Result<std::string> instantiate_user_template_json(db::Database& database, std::string_view id,
                                                   std::string_view workspace_id,
                                                   const std::optional<std::string>& parent_id);

}  // namespace quorvane_lib::commands::user_template
