// A database in a temporary folder with one workspace 'w' whose vault is
// the folder's "vault", removed again at exit.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "db/open.h"
#include "db/statement.h"

namespace qvbench {

struct WorkspaceFixture {
  std::filesystem::path root;
  quorvane_lib::db::OpenedDatabase opened;

  // `extra_sql` runs once the workspace row exists.
  explicit WorkspaceFixture(const std::string& extra_sql = "") {
    namespace fs = std::filesystem;
    std::string templ = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    fs::create_directories(root / "vault");
    opened = std::move(quorvane_lib::db::open_database(root / "quorvane.db")).value();
    (void)quorvane_lib::db::execute_batch(
        conn(), "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" +
                    (root / "vault").string() + "', 0, 0);" + extra_sql);
  }
  ~WorkspaceFixture() {
    opened.connection.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  sqlite3* conn() { return opened.connection.get(); }
};

}  // namespace qvbench
