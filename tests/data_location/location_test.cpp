/*
 * Tests the record that says where the data folder is, the judgement of a folder the user picks,
 * cloud drive detection, path comparison and the start-up dialogs. The file tests work in
 * temporary folders with real links. The dialog test replaces the message presenter and the app's
 * exit call with recorders, so nothing is shown and nothing quits, and it plays the user's answer
 * itself.
 */
#include "data_location/location.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/i18n.h"
#include "platform/dialogs/message.h"
#include "shutdown/state/shutdown.h"
#include "test_support/temp_dir.h"

using namespace quorvane_lib;
using namespace quorvane_lib::data_location;
namespace fs = std::filesystem;
namespace dialogs = quorvane_lib::platform::dialogs;

namespace {

// Binary mode, because the tests compare the exact bytes. A file that cannot be opened reads as
// "".
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Location, WrittenBytesAndTheEmptyRecord) {
  qvtest::TempDir tmp;
  ASSERT_TRUE(write_data_location(tmp.path(), Location{"/data/q", "/old"}));
  // Two-space indent, no newline at the end, and an absent member is left out rather than written
  // as null.
  EXPECT_EQ(slurp(tmp.path() / "data-location.json"), "{\n  \"path\": \"/data/q\",\n  \"previous\": \"/old\"\n}");
  ASSERT_TRUE(write_data_location(tmp.path(), Location{std::nullopt, "/old"}));
  EXPECT_EQ(slurp(tmp.path() / "data-location.json"), "{\n  \"previous\": \"/old\"\n}");
  EXPECT_EQ(read_data_location(tmp.path()).value(), (Location{std::nullopt, "/old"}));
  // Both absent deletes the file, and again with no file is still success.
  ASSERT_TRUE(write_data_location(tmp.path(), Location{}));
  EXPECT_FALSE(fs::exists(tmp.path() / "data-location.json"));
  ASSERT_TRUE(write_data_location(tmp.path(), Location{}));
  EXPECT_FALSE(fs::exists(tmp.path() / "data-location.json"));
  // No file is a successful read of nothing, not an error.
  EXPECT_EQ(read_data_location(tmp.path()).value(), std::nullopt);
}

TEST(Location, ValidateChosenFolders) {
  qvtest::TempDir tmp;
  const fs::path current = tmp.path() / "current";
  const fs::path usb = tmp.path() / "usb";
  fs::create_directories(current / "vaults" / "work");
  fs::create_directories(usb);

  // With the last argument false, an empty folder is not used itself: the target is a "Quorvane"
  // folder inside it, which need not exist yet.
  auto moved = validate_data_folder(current, usb, false);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->target, usb / "Quorvane");
  EXPECT_EQ(moved->action, DataFolderAction::Move);

  // Once a database file lies in the chosen folder, that folder is opened in place and no
  // subfolder is added. One byte is enough here, so the content is not looked at.
  std::ofstream(usb / "quorvane.db").put('x');
  auto opened = validate_data_folder(current, usb, false);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->target, usb);
  EXPECT_EQ(opened->action, DataFolderAction::Open);

  EXPECT_EQ(validate_data_folder(current, current, true)->action, DataFolderAction::Current);

  // Known entries without a database are neither an empty folder nor a data folder, so they are
  // refused and named in the message.
  const fs::path backups_only = tmp.path() / "b";
  fs::create_directories(backups_only / "backups");
  auto refused = validate_data_folder(current, backups_only, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, backups_only.string() +
                                      " already holds Quorvane files (backups) but no database. Move them away or "
                                      "choose another folder.");

  // By its text this path lies outside the current folder; only following the link shows that it
  // is inside vaults. Its last part does not exist, so the check must cope with a path that is
  // only partly there.
  fs::create_directory_symlink(current / "vaults", tmp.path() / "link");
  auto inside = validate_data_folder(current, tmp.path() / "link" / "work" / "new", true);
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().text, "The data cannot move into one of its own folders.");

  // Here the emptiness that counts is that of the "Quorvane" folder that would be the target, not
  // of the chosen one.
  const fs::path full = tmp.path() / "full";
  fs::create_directories(full / "Quorvane" / "something");
  auto not_empty = validate_data_folder(current, full, false);
  ASSERT_FALSE(not_empty);
  EXPECT_EQ(not_empty.error().text, (full / "Quorvane").string() + " already exists and is not empty. Choose another folder.");
}

TEST(Location, CloudDriveNames) {
  // A drive name must be the whole folder name or be followed by an addition such as " (Personal)"
  // or " - Company", so "Megastore" does not count. With two matches the deeper one wins. A folder
  // under CloudStorage with no recognised name gets the general wording.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/home/u/Dropbox (Personal)/Notes", "Dropbox"},
      {"/home/u/OneDrive - Company/x", "OneDrive"},
      {"/home/u/Megastore/x", std::nullopt},
      {"/home/u/MEGA/x", "MEGA"},
      {"/Users/u/Library/.CloudStorage/x", std::nullopt},
      {"/Users/u/Library/CloudStorage/Box-Box", "a cloud drive"},
      {"/home/u/Dropbox/OneDrive/x", "OneDrive"},
      {"/home/u/Google Drive/x", "Google Drive"},
      {"/home/u/notes", std::nullopt},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(detect_cloud_drive(path), want) << path;
}

TEST(Location, PathsCompareAfterNormalising) {
  qvtest::TempDir tmp;
  fs::create_directories(tmp.path() / "real");
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "alias");
  // Links are resolved in the part that exists and the missing rest is appended, so both sides
  // become real/not-yet/x.
  EXPECT_TRUE(paths_equal(tmp.path() / "alias" / "not-yet" / "x", tmp.path() / "real" / "not-yet" / "x"));
  EXPECT_TRUE(paths_equal(tmp.path() / "real" / ".." / "real", tmp.path() / "real"));
  EXPECT_FALSE(paths_equal(tmp.path() / "real", tmp.path() / "other"));
  // Nothing of a relative path exists: it stays as given.
  EXPECT_EQ(normalize_path("relative/never/there"), fs::path("relative/never/there"));
}

TEST(Location, StartUpDialogsByKindTextAndButtons) {
  std::vector<dialogs::MessageDialog> shown;
  std::vector<dialogs::MessageAnswer> answers;
  // Keeps each dialog and its answer callback without calling it, so a dialog stays open until the
  // test answers. The lambda refers to local vectors, which is why the presenter is reset before
  // the test ends.
  dialogs::set_message_presenter([&](const dialogs::MessageDialog& d, dialogs::MessageAnswer a) {
    shown.push_back(d);
    answers.push_back(std::move(a));
  });
  auto app = std::make_shared<platform::shell::App>();
  auto state = std::make_shared<shutdown::Shutdown>(false);
  app->states.manage(state);
  std::vector<int> exits;
  // Records the exit code where the app would end the process.
  app->ops.exit = [&](int code) { exits.push_back(code); };
  set_ui_language(UiLanguage::French);
  ask_missing_data_folder(app, "/media/usb/Quorvane");
  ask_newer_database(app, "/d", 40, 32, false);
  // The last argument marks a hidden launch: no dialog appears and the app exits with code 0.
  ask_newer_database(app, "/d", 40, 32, true);
  set_ui_language(UiLanguage::English);
  dialogs::set_message_presenter({});

  ASSERT_EQ(shown.size(), 2u);  // the hidden launch shows none
  EXPECT_EQ(shown[0].kind, dialogs::MessageKind::Warning);
  EXPECT_EQ(shown[0].title, "Dossier de données indisponible");
  EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Réessayer", "Utiliser le dossier par défaut", "Quitter"}));
  EXPECT_NE(shown[0].text.find("/media/usb/Quorvane"), std::string::npos);
  EXPECT_EQ(shown[1].kind, dialogs::MessageKind::Error);
  // The text names the running program's version in brackets.
  EXPECT_NE(shown[1].text.find("(" + program_version() + ")"), std::string::npos);
  EXPECT_EQ(exits, std::vector<int>{0});  // the hidden launch quit at once
  {
    // The block frees the mutex before the answer below sends the app through its exit path again.
    std::lock_guard lock(state->mutex);
    EXPECT_TRUE(state->fields.exit_allowed);
  }
  // An answer without a button on the newer-database dialog quits as well, which adds the second
  // 0.
  answers[1](std::nullopt);
  EXPECT_EQ(exits, (std::vector<int>{0, 0}));
}

}  // namespace
