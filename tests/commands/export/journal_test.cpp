/*
 * Follows the temporary files of an export from their entry in a journal file to their removal
 * after a run that stopped midway. The journal object records and drops paths, its file is then
 * extended by hand, and remove_export_leftovers works from what lies in the app folder.
 */
#include "commands/export/journal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/atomic_file.h"
#include "core/read_file.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
namespace ex = quorvane_lib::commands::export_;

TEST(ExportJournal, NamesWhatIsInFlightAndTheNextStartTakesItBack) {
  qvtest::TempDir dir;
  const fs::path app = dir.path() / "app";
  const fs::path out = dir.path() / "out folder";
  fs::create_directories(app);
  fs::create_directories(out);
  const fs::path journal_file = app / ex::kExportJournalName;
  const fs::path a = quorvane_lib::atomic_temporary_path(out / "notes.md");
  const fs::path b = quorvane_lib::atomic_temporary_path(out / "images" / "p.png");
  const fs::path done = quorvane_lib::atomic_temporary_path(out / "done.md");
  {
    ex::ExportJournal journal(journal_file);
    ASSERT_TRUE(journal.add({a, b}));
    ASSERT_TRUE(journal.add({done}));
    journal.remove({done});
    // Paths are stored in native form, each ended by a NUL byte, so the space in "out folder"
    // needs no quoting.
    EXPECT_EQ(quorvane_lib::read_whole_file(journal_file), a.native() + '\0' + b.native() + '\0');
    journal.remove({a, b});
    EXPECT_FALSE(fs::exists(journal_file)) << "an empty journal is no file";
    ASSERT_TRUE(journal.add({a, b}));
  }  // the run ends here without its writes ending
  std::ofstream(a) << "half";
  // A user's file named in a journal is never ours to remove, nor a link.
  const fs::path users = out / "notes.md";
  std::ofstream(users) << "mine";
  fs::create_directories(b.parent_path());
  // b is listed in the journal, but a symlink now stands at its path, so the cleanup must leave
  // it.
  fs::create_symlink(users, b);
  {
    std::ofstream extra(journal_file, std::ios::app | std::ios::binary);
    extra << users.native() << '\0' << "relative/.x.01900000-0000-7000-8000-000000000000.tmp" << '\0';
  }
  // The journal does not list this temporary of its own, which must go as well.
  const fs::path journal_temp = app / (".export-temporaries.01900000-0000-7000-8000-000000000000.tmp");
  std::ofstream(journal_temp) << "cut";

  ex::remove_export_leftovers(app);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::is_symlink(b));
  EXPECT_EQ(quorvane_lib::read_whole_file(users), "mine");
  EXPECT_FALSE(fs::exists(journal_file));
  EXPECT_FALSE(fs::exists(journal_temp));
}
