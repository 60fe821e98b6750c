/*
 * Builds small vaults on disk, runs the cleanup of task-files over them and checks both the
 * returned count and what is left. The cleanup is told which folder ids are still named by rows.
 * In a named folder it takes temporaries alone; in an unnamed one whose name is an id it takes the
 * plain files too, then the emptied folder. Links are neither removed nor followed, at any of the
 * levels tried here.
 */
#include "commands/task_documents/leftovers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
namespace td = quorvane_lib::commands::task_documents;

namespace {

const std::string kNamed = "01900000-0000-7000-8000-000000000001";
const std::string kLost = "01900000-0000-7000-8000-000000000002";
// The form of a temporary: a dot, the final file name, an id and ".tmp".
const std::string kTemporary = ".notes.txt.01900000-0000-7000-8000-0000000000ff.tmp";

}  // namespace

TEST(TaskFileLeftovers, TakesTemporariesAndUnnamedCopiesOnly) {
  qvtest::TempDir dir;
  const fs::path files = dir.path() / "vault" / "task-files";
  // The last name has the length and dashes of an id but ends in X, which is no hex digit, so its
  // folder must be left alone.
  for (const std::string& folder : {kNamed, kLost, std::string("notes"), std::string("01900000-0000-7000-8000-00000000000X")})
    fs::create_directories(files / folder);
  const std::pair<fs::path, bool> entries[] = {
      {files / kNamed / "notes.txt", false},      // named by its row
      {files / kNamed / kTemporary, true},        // a copy cut short
      {files / kNamed / "extra.txt", false},      // not ours to judge
      {files / kLost / "notes.txt", true},        // a copy whose rows never came
      {files / kLost / kTemporary, true},
      {files / "notes" / "a.txt", false},         // not an id
      {files / "01900000-0000-7000-8000-00000000000X" / "a.txt", false},
      {files / "loose.txt", false},
  };
  for (const auto& [path, gone] : entries) std::ofstream(path) << "x";
  // Three files are marked true above; the removed folder kLost is not counted.
  EXPECT_EQ(td::remove_task_file_temporaries(dir.path() / "vault", {kNamed}), 3u);
  for (const auto& [path, gone] : entries) EXPECT_EQ(fs::exists(path), !gone) << path;
  EXPECT_FALSE(fs::exists(files / kLost));
  EXPECT_TRUE(fs::is_directory(files / kNamed));
}

TEST(TaskFileLeftovers, LeavesLinksAndATaskFilesFolderOutsideTheVaultAlone) {
  qvtest::TempDir dir;
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere / kLost);
  std::ofstream(elsewhere / kLost / "notes.txt") << "x";
  fs::create_directories(dir.path() / "vault");
  fs::create_directory_symlink(elsewhere, dir.path() / "vault" / "task-files");
  // The list of named ids is empty, so kLost would be cleared if the link were followed.
  EXPECT_EQ(td::remove_task_file_temporaries(dir.path() / "vault", {}), 0u);
  EXPECT_TRUE(fs::exists(elsewhere / kLost / "notes.txt"));

  // Inside the vault: a link in an unnamed folder and what it names stay,
  // and so does the folder; a linked folder is not entered.
  const fs::path files = dir.path() / "other" / "task-files";
  fs::create_directories(files / kLost);
  std::ofstream(dir.path() / "target") << "kept";
  fs::create_symlink(dir.path() / "target", files / kLost / "link.txt");
  // The name is a valid id that no row names, so being a link is all that protects this folder's
  // contents.
  fs::create_directory_symlink(elsewhere / kLost, files / "01900000-0000-7000-8000-000000000003");
  EXPECT_EQ(td::remove_task_file_temporaries(dir.path() / "other", {}), 0u);
  EXPECT_TRUE(fs::is_symlink(files / kLost / "link.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "target"));
  EXPECT_TRUE(fs::exists(elsewhere / kLost / "notes.txt"));
}
