// Where the data lives: the location file in the application folder, path
// comparison, checks on a chosen folder, cloud-drive names and the start-up
// dialogs that stop the setup.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/open.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::data_location {

inline constexpr std::string_view kLocationFileName = "data-location.json";
inline constexpr std::string_view kDatabaseFileName = "quorvane.db";

struct Location {
  std::optional<std::string> path;
  std::optional<std::string> previous;
  bool operator==(const Location&) const = default;
};

// None when there is no file. A file that cannot be parsed (a repeated key,
// text after the object…) is Invalid "cannot read data-location.json: …".
Result<std::optional<Location>> read_data_location(const std::filesystem::path& app_folder);
// Both fields absent deletes the file instead.
Result<void> write_data_location(const std::filesystem::path& app_folder, const Location& location);
// The written form: 2-space layout, no line feed at the end.
std::string encode_location(const Location& location);

struct ResolvedDataFolder {
  std::filesystem::path folder;
  bool database_missing = false;
};
Result<ResolvedDataFolder> resolve_database_path(const std::filesystem::path& app_folder);

// Drops group and other permission bits from the folder; failures are logged.
void make_app_dir_private(const std::filesystem::path& app_folder);

std::filesystem::path normalize_path(const std::filesystem::path& path);
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

const std::array<std::string_view, 5>& data_folder_entries();

std::optional<std::string> detect_cloud_drive(const std::filesystem::path& path);

enum class DataFolderAction { Move, Open, Current };
struct ValidatedDataFolder {
  std::filesystem::path target;
  DataFolderAction action = DataFolderAction::Move;
};
Result<ValidatedDataFolder> validate_data_folder(const std::filesystem::path& current, const std::filesystem::path& chosen,
                                                 bool as_is);

struct DataFolderFacts {
  std::string display;
  bool is_default = false;
  std::optional<std::string> cloud;
};
Result<DataFolderFacts> describe_data_folder(const platform::shell::AppHandle& app, const db::Database& database);

CommandError data_folder_unavailable_error();
bool reset_data_location(const platform::shell::AppHandle& app);

// Lets the next exit request through and blanks the main window.
void prepare_start_up_dialog(const platform::shell::AppHandle& app);
void ask_missing_data_folder(const platform::shell::AppHandle& app, const std::filesystem::path& folder);
void ask_newer_database(const platform::shell::AppHandle& app, const std::filesystem::path& folder, std::uint32_t found,
                        std::uint32_t supported, bool hidden);
// The fatal error dialog for a task catalog that cannot be restored.
void show_catalog_damaged(const std::filesystem::path& file, const CommandError& error);

// The program's own version text.
std::string program_version();

// Start-up dialog answers that end the process: a restart, or the exit.
void restart_after_start_up_dialog(const platform::shell::AppHandle& app);
void quit_after_start_up_dialog(const platform::shell::AppHandle& app);

}  // namespace quorvane_lib::data_location
