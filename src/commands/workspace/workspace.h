// The three fixed workspaces and their list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "core/result.h"
#include "router/call.h"

namespace quorvane_lib::commands::workspace {

struct Workspace {
  std::string id;
  std::string name;
  std::string kind;
  std::string vault_path;
  std::optional<std::string> icon;
  std::string sync_mode;
  std::int64_t sort_order = 0;
};

// The workspaces outside the trash, by sort order then name.
Result<std::vector<Workspace>> list_workspace_rows(sqlite3* handle);

// Creates each fixed workspace (Work, Study, Personal) whose vault folder no
// row names, trashed rows included, and whose name no live row holds: the
// folders first, then every missing row in one transaction. A failure
// leaves no new row.
Result<void> create_default_workspaces(sqlite3* handle, const std::filesystem::path& vaults);

router::Answer list_workspaces(router::Call& call);

}  // namespace quorvane_lib::commands::workspace
