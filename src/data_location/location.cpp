/*
 * Keeps track of which folder holds the database, its vaults and its backups, checks a folder
 * chosen to replace it, and runs the start-up dialogs for when it cannot be used. A JSON file in
 * the application folder names the chosen folder; without that file, or without a path in it, the
 * application folder itself holds the data. Fallible steps hand their errors back as results. A
 * new location takes effect through a restart: the missing-folder dialog resets the file first and
 * relaunches only if that worked.
 */
#include "data_location/location.h"

#include <glib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/atomic_file.h"
#include "core/i18n.h"
#include "diagnostics/log.h"
#include "json/json.h"
#include "json/utf8.h"
#include "launcher/launcher.h"
#include "platform/dialogs/message.h"
#include "shutdown/restart.h"
#include "shutdown/state/shutdown.h"

namespace quorvane_lib::data_location {

namespace fs = std::filesystem;
namespace dialogs = platform::dialogs;

// Reading and writing share this mapping, so changing a key here changes the format of files
// already on disk.
inline auto json_mapping(json::tag<Location>) {
  return json::record<Location>("Location", json::field("path", &Location::path, json::omit_none),
                                json::field("previous", &Location::previous, json::omit_none));
}

namespace {

// For messages only: a file name need not be valid UTF-8, so the text may differ from the real
// path and must not be used to open anything.
std::string display(const fs::path& path) { return json::to_valid_utf8(path.string()); }

// GLib's lower-casing requires valid UTF-8, hence the conversion first. It returns a newly
// allocated string, which is copied and then freed here.
std::string lower(std::string_view text) {
  std::string valid = json::to_valid_utf8(text);
  gchar* down = g_utf8_strdown(valid.c_str(), static_cast<gssize>(valid.size()));
  std::string out(down);
  g_free(down);
  return out;
}

// Follows symbolic links. An error such as a denied or unmounted folder gives false, the same as a
// missing file.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::string encode_location(const Location& location) { return json::to_indented_string(location); }

Result<std::optional<Location>> read_data_location(const fs::path& app_folder) {
  const fs::path file = app_folder / kLocationFileName;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // The link itself is tested, not its target, so a dangling link is an error rather than "no
    // file", which would quietly select the default folder.
    if (!fs::exists(fs::symlink_status(file, ec))) return std::optional<Location>();
    return CommandError::io(std::string("cannot open ") + display(file));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return CommandError::io(std::string("cannot read ") + display(file));
  auto location = json::read_document<Location>(text.str(), {json::Input::Bytes});
  if (!location) return CommandError::invalid(std::string("cannot read ") + std::string(kLocationFileName) + ": " +
                                              location.error().text());
  return std::optional<Location>(std::move(location).value());
}

Result<void> write_data_location(const fs::path& app_folder, const Location& location) {
  const fs::path file = app_folder / kLocationFileName;
  // Removing a file that does not exist is no error, so clearing the location twice succeeds.
  if (!location.path && !location.previous) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) return CommandError::io(ec.message());
    return ok();
  }
  // Checked before anything is written, so a refused path leaves the old file intact. Replacing
  // the bad bytes instead would record the name of a different folder.
  for (const auto* text : {&location.path, &location.previous})
    if (*text && !json::is_valid_utf8(**text))
      return CommandError::invalid(std::string("cannot write ") + std::string(kLocationFileName) +
                                   ": path is not valid UTF-8");
  return write_file_atomically(file, encode_location(location));
}

// A location file that cannot be read is an error, not a reason to fall back on the application
// folder. Only a chosen folder can be reported as lacking its database; the default folder never
// is.
Result<ResolvedDataFolder> resolve_database_path(const fs::path& app_folder) {
  auto location = read_data_location(app_folder);
  if (!location) return std::move(location).error();
  if (location.value() && location.value()->path) {
    fs::path folder(*location.value()->path);
    return ResolvedDataFolder{folder, !is_file(folder / kDatabaseFileName)};
  }
  return ResolvedDataFolder{app_folder, false};
}

void make_app_dir_private(const fs::path& app_folder) {
  struct stat st {};
  if (::stat(app_folder.c_str(), &st) != 0) {
    diagnostics::log_backend_warning("could not make the app directory private: " + std::error_code(errno, std::generic_category()).message());
    return;
  }
  // 0755 & 077 leaves 055, so the mode becomes 0700; for 0700 the result is 0 and nothing is
  // changed.
  if ((st.st_mode & 077) == 0) return;
  if (::chmod(app_folder.c_str(), 0700) != 0)
    diagnostics::log_backend_warning("could not make the app directory private: " + std::error_code(errno, std::generic_category()).message());
}

// Resolves links even when the end of the path does not exist yet: it climbs to the nearest
// ancestor that resolves, then puts the missing names back. If /data/link points to /mnt/disk,
// then /data/link/new/sub becomes /mnt/disk/new/sub.
fs::path normalize_path(const fs::path& path) {
  std::vector<fs::path> names;
  fs::path current = path;
  for (;;) {
    std::error_code ec;
    fs::path canonical = fs::canonical(current, ec);
    if (!ec) {
      // The names were collected deepest first, so they are appended in reverse.
      for (auto it = names.rbegin(); it != names.rend(); ++it) canonical /= *it;
      return canonical;
    }
    // A trailing slash gives an empty file name; taking the parent once drops it, so "/a/b/" goes
    // on as "/a/b".
    fs::path trimmed = current.has_filename() ? current : current.parent_path();
    // Ends the climb when no parent is left to try, as for the relative name "x", and gives the
    // path back unchanged.
    if (!trimmed.has_filename() || !trimmed.has_parent_path() || trimmed.parent_path() == trimmed) return path;
    names.push_back(trimmed.filename());
    current = trimmed.parent_path();
  }
}

bool paths_equal(const fs::path& a, const fs::path& b) { return normalize_path(a) == normalize_path(b); }

// The names the program owns inside a data folder, with SQLite's two side files next to the
// database. validate_data_folder refuses a new target that already holds one of them.
const std::array<std::string_view, 5>& data_folder_entries() {
  static const std::array<std::string_view, 5> entries = {"quorvane.db", "quorvane.db-wal", "quorvane.db-shm", "vaults",
                                                          "backups"};
  return entries;
}

std::optional<std::string> detect_cloud_drive(const fs::path& path) {
  // Markers must be lower case, as they are compared with lower-cased components. Their order
  // decides when a path matches several, because the outer loop runs over them and not over the
  // path.
  static const std::pair<std::string_view, std::string_view> markers[] = {
      {"onedrive", "OneDrive"},          {"dropbox", "Dropbox"},           {"google drive", "Google Drive"},
      {"googledrive", "Google Drive"},   {"my drive", "Google Drive"},     {"icloud drive", "iCloud Drive"},
      {"iclouddrive", "iCloud Drive"},   {"mobile documents", "iCloud Drive"}, {"nextcloud", "Nextcloud"},
      {"owncloud", "ownCloud"},          {"pcloud", "pCloud"},             {"proton drive", "Proton Drive"},
      {"mega", "MEGA"},
  };
  std::vector<std::string> components;
  for (const auto& part : path) components.push_back(lower(part.string()));
  for (const auto& [marker, name] : markers) {
    for (const std::string& c : components) {
      if (c == marker) return std::string(name);
      // A longer name counts only when a separator follows the marker: "dropbox (home)" matches,
      // "megaphone" does not. The size test also keeps the index below in range.
      if (c.size() > marker.size() && c.compare(0, marker.size(), marker) == 0) {
        char next = c[marker.size()];
        if (next == '-' || next == ' ' || next == '(') return std::string(name);
      }
    }
  }
  // Tried last, so CloudStorage/Dropbox is reported as Dropbox and only an unrecognised folder
  // gets the general name.
  for (const std::string& c : components)
    if (c == "cloudstorage") return std::string("a cloud drive");
  return std::nullopt;
}

Result<ValidatedDataFolder> validate_data_folder(const fs::path& current, const fs::path& chosen, bool as_is) {
  fs::path target = chosen;
  // A chosen folder without a database gets a subfolder, so /mnt/disk becomes /mnt/disk/Quorvane.
  // With `as_is` the choice is taken literally.
  if (!as_is && !is_file(chosen / kDatabaseFileName)) target = chosen / "Quorvane";
  // Must come before the Open test, because the current folder normally contains a database too.
  if (paths_equal(target, current)) return ValidatedDataFolder{target, DataFolderAction::Current};
  if (is_file(target / kDatabaseFileName)) return ValidatedDataFolder{target, DataFolderAction::Open};
  // A quorvane.db found here is not a regular file, since that case has already returned as Open.
  for (std::string_view entry : data_folder_entries()) {
    std::error_code ec;
    if (fs::exists(fs::status(target / entry, ec)))
      return CommandError::invalid(
          translate("error.folder_has_quorvane_files", {{"folder", display(target)}, {"name", entry}}));
  }
  // A target that does not exist yet passes. An existing one must be empty, which shows as a first
  // iterator equal to the end iterator.
  if (!as_is) {
    std::error_code ec;
    if (fs::is_directory(target, ec)) {
      fs::directory_iterator it(target, ec);
      if (ec) return CommandError::io(ec.message());
      if (it != fs::directory_iterator())
        return CommandError::invalid(translate("error.folder_not_empty", {{"folder", display(target)}}));
    }
  }
  // Compares whole components, so /d/vaults2 is not inside /d/vaults, while a folder does count as
  // inside itself.
  auto inside = [](const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
      if (i == inner.end() || *i != *o) return false;
    return true;
  };
  // The data must not be moved into a part of itself. Both sides are normalized so that a link
  // cannot hide the overlap.
  fs::path normal = normalize_path(target);
  if (inside(normal, normalize_path(current / "vaults")) || inside(normal, normalize_path(current / "backups")))
    return CommandError::invalid(translate("error.folder_inside_data"));
  return ValidatedDataFolder{target, DataFolderAction::Move};
}

Result<DataFolderFacts> describe_data_folder(const platform::shell::AppHandle& app, const db::Database& database) {
  fs::path folder = database.path.parent_path();
  // A bare file name has an empty parent, which means the working directory; "." gives
  // normalize_path something it can resolve.
  if (folder.empty()) folder = ".";
  if (app->app_folder.empty()) return CommandError::shell("cannot resolve the application data folder");
  return DataFolderFacts{display(folder), paths_equal(folder, app->app_folder), detect_cloud_drive(folder)};
}

CommandError data_folder_unavailable_error() { return CommandError::invalid(translate("error.data_folder_unavailable")); }

// Writing a Location with both fields absent deletes the file, so the remembered previous folder
// is forgotten as well.
bool reset_data_location(const platform::shell::AppHandle& app) {
  Result<void> done = app->app_folder.empty() ? Result<void>(CommandError::shell("cannot resolve the application data folder"))
                                              : write_data_location(app->app_folder, Location{});
  if (done) return true;
  diagnostics::log_backend_warning("cannot reset the data folder: " + fmt_command_error(done.error()));
  return false;
}

void prepare_start_up_dialog(const platform::shell::AppHandle& app) {
  // The state may be absent; quit_after_start_up_dialog then exits directly instead of through the
  // shutdown code.
  if (auto state = app->states.get<shutdown::Shutdown>()) {
    std::lock_guard lock(state->mutex);
    state->fields.exit_allowed = true;
  }
  // The main window is blanked by the window shell once it has one.
}

std::string program_version() { return QUORVANE_VERSION; }

void quit_after_start_up_dialog(const platform::shell::AppHandle& app) {
  if (auto state = app->states.get<shutdown::Shutdown>()) shutdown::exit_application(*state, 0, app->ops.exit);
  else app->ops.exit(0);
}

// The relaunch exits this process itself; a failed one, whose error is
// dropped, quits instead.
void restart_after_start_up_dialog(const platform::shell::AppHandle& app) {
  if (launcher::relaunch_application(app)) return;
  quit_after_start_up_dialog(app);
}

void ask_missing_data_folder(const platform::shell::AppHandle& app, const fs::path& folder) {
  std::string retry = translate("dialog.retry");
  std::string use_default = translate("dialog.missing_folder.use_default");
  prepare_start_up_dialog(app);
  dialogs::MessageDialog dialog{dialogs::MessageKind::Warning, translate("dialog.missing_folder.title"),
                                translate("dialog.missing_folder.message", {{"folder", display(folder)}}),
                                {retry, use_default, translate("dialog.quit")}};
  // Answers are indexes into the button list above, so the two must be changed together. No answer
  // at all falls through to quitting.
  dialogs::show_message_dialog(std::move(dialog), [app](std::optional<std::size_t> button) {
    if (button == 0) return restart_after_start_up_dialog(app);
    if (button == 1) {
      // After a failed reset a restart would only read the same location again, so the program
      // quits.
      if (reset_data_location(app)) return restart_after_start_up_dialog(app);
    }
    quit_after_start_up_dialog(app);
  });
}

void ask_newer_database(const platform::shell::AppHandle& app, const fs::path& folder, std::uint32_t found,
                        std::uint32_t supported, bool hidden) {
  diagnostics::log_backend_warning("the database in " + display(folder) + " has schema v" + std::to_string(found) +
                                   ", newer than v" + std::to_string(supported) + ": not opened");
  prepare_start_up_dialog(app);
  // A hidden start quits without a dialog; the log line above is then its only trace.
  if (hidden) return quit_after_start_up_dialog(app);
  std::string found_text = std::to_string(found), supported_text = std::to_string(supported), version = program_version();
  dialogs::MessageDialog dialog{dialogs::MessageKind::Error, translate("dialog.newer_database.title"),
                                translate("dialog.newer_database.message", {{"folder", display(folder)},
                                                                            {"found", found_text},
                                                                            {"supported", supported_text},
                                                                            {"version", version}}),
                                {translate("dialog.newer_database.download"), translate("dialog.quit")}};
  dialogs::show_message_dialog(std::move(dialog), [app](std::optional<std::size_t> button) {
    shutdown::answer_newer_database_dialog(app, button);
  });
}

// With no buttons and no callback this only informs: nothing here quits or restarts.
void show_catalog_damaged(const fs::path& file, const CommandError& error) {
  dialogs::MessageDialog dialog{dialogs::MessageKind::Error, translate("dialog.catalog_damaged.title"),
                                translate("dialog.catalog_damaged.message",
                                          {{"file", display(file)}, {"error", error.message()}}),
                                {}};
  dialogs::show_message_dialog(std::move(dialog));
}

}  // namespace quorvane_lib::data_location
