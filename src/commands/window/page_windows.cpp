/*
 * Opens pages in windows of their own and reports which pages are open that way. The window labels
 * are the only record: a page id becomes a label by a prefix, and the list is won back by cutting
 * that prefix off, so no separate list has to be kept in step. Opening a page presents its window
 * if there is one; otherwise it looks the page up, builds the window and sends out the new list.
 */
#include "commands/window/page_windows.h"

#include <algorithm>

#include "commands/window/hyprland.h"
#include "core/i18n.h"
#include "db/open.h"
#include "db/settings.h"
#include "db/statement.h"
#include "json/write.h"
#include "router/args.h"

namespace quorvane_lib::commands::window {

namespace shell = platform::shell;

namespace {

constexpr std::string_view kPrefix = "page-";

std::string ids_json(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    json::append_string(out, ids[i]);
  }
  out += ']';
  return out;
}

struct PageToOpen {
  std::string workspace_id;
  std::string title;
};

// Folders and deleted pages are left out by the query, so they give the same error as an unknown
// id. Other database errors keep their own. The guard holds the database lock until the return,
// and a null title becomes empty text.
Result<PageToOpen> read_page_to_open(db::Database& database, const std::string& id) {
  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  auto stmt = db::prepare(guard.value()->get(),
                          "SELECT workspace_id, title FROM pages WHERE id = ?1 AND page_type <> 'folder' "
                          "AND deleted_at IS NULL");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_tuple<db::TextColumn, db::OptTextColumn>(stmt.value(), db::OneText{id});
  if (!row) {
    if (db::is_no_row(row.error()))
      return CommandError::invalid(translate("error.no_page_to_open", {{"value", id}}));
    return db::to_command_error(row.error());
  }
  auto& [workspace, title] = row.value();
  return PageToOpen{workspace, title.value_or("")};
}

}  // namespace

// The id becomes part of a window label and a URL, so characters with a meaning there, such as
// "/", "#" and "?", must not pass.
bool is_valid_page_id(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The exception is compared as a full label: leaving out page "a1" takes "page-a1". Without a way
// to list labels the result is empty.
std::vector<std::string> page_window_ids(const shell::AppHandle& app, const std::optional<std::string>& without) {
  std::vector<std::string> ids;
  if (!app->ops.window_labels) return ids;
  for (const std::string& label : app->ops.window_labels()) {
    if (label.rfind(kPrefix, 0) != 0 || (without && label == *without)) continue;
    ids.push_back(label.substr(kPrefix.size()));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

void emit_page_windows(const shell::AppHandle& app, const std::optional<std::string>& without) {
  app->ops.emit(std::nullopt, kPageWindowsEvent, ids_json(page_window_ids(app, without)));
}

router::Answer open_page_window(router::Call& call) {
  auto id = router::read_arg<std::string>(call, "pageId");
  if (!id) return std::move(id).error();
  const std::string page_id = std::move(id).value();
  const shell::AppHandle& app = call.app();
  if (!is_valid_page_id(page_id)) return CommandError::invalid(translate("error.invalid_page_id", {{"value", page_id}}));
  const std::string label = std::string(kPrefix) + page_id;
  if (app->ops.window_labels) {
    auto labels = app->ops.window_labels();
    // An open page is only brought forward: no database access and no event, since the list has
    // not changed.
    if (std::find(labels.begin(), labels.end(), label) != labels.end()) {
      if (!app->ops.present_window) return router::Answer::null();
      if (auto shown = app->ops.present_window(label); !shown)
        return CommandError::shell(fmt_command_error(shown.error()));
      return router::Answer::null();
    }
  }
  auto database = call.state<db::Database>("database");
  if (!database) return std::move(database).error();
  auto page = read_page_to_open(*database.value(), page_id);
  if (!page) return page.error();

  manifest::WindowConfig config;
  config.label = label;
  // Page p2 in workspace w1 gives "?window=page#/w/w1/p/p2".
  config.url = "?window=page#/w/" + page.value().workspace_id + "/p/" + page_id;
  config.title = page.value().title.empty() ? "Untitled" : page.value().title;
  config.width = 1000;
  config.height = 800;
  config.min_width = 360;
  config.min_height = 280;
  // Shifted so that it does not cover the main window exactly: main at 100,50 puts this one at
  // 148,98. Without a known position the config keeps its defaults.
  if (app->ops.window_position) {
    if (auto at = app->ops.window_position("main")) {
      config.x = at->first + 48;
      config.y = at->second + 48;
    }
  }
  // Read before the build, so a failure here leaves no window behind.
  auto floating = db::read_float_on_tiling_compositor(*database.value());
  if (!floating) return floating.error();
  std::vector<std::string> known;
  // Has to come before the build, or the new window could be among the known ones and the watcher
  // would pass it over.
  if (floating.value()) known = snapshot_own_windows();
  if (!app->ops.build_window) return CommandError::shell("the window shell cannot build windows");
  if (auto built = app->ops.build_window(config); !built) return CommandError::shell(fmt_command_error(built.error()));
  // No size is given, so the rules only float and centre the window.
  if (floating.value()) watch_for_new_window(std::move(known), std::nullopt);
  emit_page_windows(app);
  return router::Answer::null();
}

router::Answer list_page_windows(router::Call& call) { return router::Answer::json(ids_json(page_window_ids(call.app()))); }

}  // namespace quorvane_lib::commands::window
