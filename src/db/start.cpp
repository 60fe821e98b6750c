/*
 * Runs the database steps of the start in a fixed order and returns the first failure at once, so
 * the shared state is built only after the language has been applied.
 */
#include "db/start.h"

#include "db/statement.h"

namespace quorvane_lib::db {

namespace fs = std::filesystem;

Result<std::string> read_language_setting(sqlite3* handle) {
  auto value = query_one_sql<OptTextColumn>(handle, "SELECT value FROM settings WHERE workspace_id IS NULL AND key = ?1",
                                            OneText{"language"});
  if (!value) {
    if (is_no_row(value.error())) return std::string("system");
    return to_command_error(value.error());
  }
  // A stored NULL gives "system" too, just like a missing row.
  return value.value().value_or("system");
}

Result<std::shared_ptr<Database>> open_database_at_start(const fs::path& data_folder) {
  const fs::path vaults = data_folder / "vaults";
  std::error_code ec;
  // Creates the data folder as well, which the database file needs next; an existing folder is no
  // error.
  fs::create_directories(vaults, ec);
  if (ec) return CommandError::io(ec.message());

  auto opened = open_database(data_folder / "quorvane.db");
  if (!opened) return std::move(opened).error();

  auto language = read_language_setting(opened.value().connection.get());
  if (!language) return std::move(language).error();
  set_ui_language(system_ui_language(language.value()));

  return make_database_state(std::move(opened).value(), vaults);
}

}  // namespace quorvane_lib::db
