/*
 * Tests moving the data folder: the progress reports, the order of the steps and their undoing on
 * failure, copying and removing folder trees, repointing vault paths in the database and clearing
 * the old folder afterwards. The move itself runs over recorded callbacks, so no file is copied
 * and no process restarted in that test. The tree and leftover tests use real temporary folders,
 * and the vault test uses an SQLite database in memory.
 */
#include "data_location/move/move.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "data_location/move/tree.h"
#include "db/open.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace dl = quorvane_lib::data_location;
namespace mv = quorvane_lib::data_location::move;
using quorvane_lib::CommandError;
using quorvane_lib::Result;

// Creates missing parent folders, so tests can write deep paths directly.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as "", because the iterator is at its end from the start.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ProgressThrottle, SendsOncePerIntervalAndAlwaysTheEnd) {
  using namespace std::chrono_literals;
  std::chrono::steady_clock::time_point t{};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sent;
  // The throttle reads the clock through a lambda that returns t, so setting t moves its time. The
  // last member is the moment it counts from, here the start, so the first report is due at 100
  // ms.
  mv::ProgressThrottle throttle{[&] { return t; }, [&](auto c, auto total) { sent.emplace_back(c, total); }, t};
  struct Step {
    std::chrono::milliseconds at;
    std::uint64_t copied;
    bool sent;
  };
  // A report goes out once 100 ms have passed since the last one sent, or when copied equals the
  // total of 10. 199 ms is 99 after the send at 100 and is dropped; 260 ms is only 10 after the
  // send at 250.
  const Step steps[] = {
      {10ms, 1, false},   // too soon after the start
      {100ms, 2, true},   // 100 ms after the start
      {150ms, 3, false},  // 50 ms after the last one
      {199ms, 4, false},
      {200ms, 5, true},
      {201ms, 10, true},  // done: never dropped, and it resets the clock
      {250ms, 10, true},  // done again
      {260ms, 9, false},
  };
  for (const Step& s : steps) {
    t = std::chrono::steady_clock::time_point{} + s.at;
    std::size_t before = sent.size();
    mv::report_data_move_progress(throttle, s.copied, 10);
    EXPECT_EQ(sent.size() > before, s.sent) << "at " << s.at.count() << " ms";
  }
}

// The steps of a move after the close, recorded; each can be made to fail.
struct Recorder {
  // Names of the steps in the order they ran, which is what the test compares.
  std::vector<std::string> calls;
  bool copy_fails = false, restore_fails = false, relaunch_fails = false, resume_fails = false;
  int location_writes = 0;

  // The callbacks hold a pointer to this Recorder, so it must outlive the steps.
  mv::MoveSteps steps() {
    mv::MoveSteps s;
    s.copy = [this]() -> Result<void> {
      calls.push_back("copy");
      if (copy_fails) return CommandError::io("disk full");
      return quorvane_lib::ok();
    };
    s.write_location = [this](const std::optional<dl::Location>& l) -> Result<void> {
      // A location with a path is the new one. The plan in the test has no old path, so putting
      // the old location back is recorded as "write old".
      calls.push_back(l && l->path ? "write new" : "write old");
      // restore_fails lets the first write pass and fails the second, which is the restore. When
      // the copy fails there is no earlier write, so the test starts the counter at 1 and the
      // restore counts as 2.
      if (++location_writes > 1 && restore_fails) return CommandError::io("read-only");
      return quorvane_lib::ok();
    };
    s.relaunch = [this]() -> Result<void> {
      calls.push_back("relaunch");
      if (relaunch_fails) return CommandError::io("no process");
      return quorvane_lib::ok();
    };
    s.remove_copy = [this]() -> Result<void> {
      calls.push_back("remove copy");
      return quorvane_lib::ok();
    };
    s.resume = [this](const std::string&) -> Result<void> {
      calls.push_back("resume");
      if (resume_fails) return CommandError::invalid("cannot resume");
      return quorvane_lib::ok();
    };
    s.stay_closed = [this](const std::string&, const CommandError&) -> Result<void> {
      calls.push_back("stay closed");
      return quorvane_lib::ok();
    };
    return s;
  }
};

// A failure undoes the steps in a fixed order: the old location is written back first, then the
// copy is removed, then work resumes. Removing the copy first could leave the record pointing at a
// folder that is gone.
TEST(DataFolderMove, FailuresPutBackWhatTheyCan) {
  struct Case {
    const char* name;
    bool copy_fails, restore_fails, relaunch_fails, resume_fails;
    std::vector<std::string> calls;
    // The full text including the prefix for the kind of error. A failed restart wraps its cause,
    // and if resuming fails as well, that later error replaces the first.
    std::optional<std::string> error;  // none: success
  };
  const Case cases[] = {
      {"success", false, false, false, false, {"copy", "write new", "relaunch"}, std::nullopt},
      {"copy fails", true, false, false, false, {"copy", "write old", "remove copy", "resume"}, "filesystem error: disk full"},
      {"restart fails",
       false, false, true, false,
       {"copy", "write new", "relaunch", "write old", "remove copy", "resume"},
       "cannot restart the app: filesystem error: no process"},
      {"resume fails too",
       false, false, true, true,
       {"copy", "write new", "relaunch", "write old", "remove copy", "resume"},
       "cannot resume"},
      // The new location cannot be taken back: its copy stays and work does
      // not resume, so the next start opens the copy.
      {"restart and restore fail",
       false, true, true, false,
       {"copy", "write new", "relaunch", "write old", "stay closed"},
       "cannot restart the app: filesystem error: no process"},
      // Before the new location was written a failed restore leaves the old
      // file, which still names the current folder.
      {"copy and restore fail", true, true, false, false, {"copy", "write old", "remove copy", "resume"},
       "filesystem error: disk full"},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.copy_fails = c.copy_fails;
    r.restore_fails = c.restore_fails;
    r.relaunch_fails = c.relaunch_fails;
    r.resume_fails = c.resume_fails;
    mv::MovePlan plan;
    plan.new_location.path = "/new";
    // The first write counts as the restore when the copy fails.
    if (c.copy_fails) r.location_writes = 1;
    auto done = mv::run_data_folder_move(plan, r.steps());
    // The whole list is compared, so an extra, missing or misplaced step fails as well.
    EXPECT_EQ(r.calls, c.calls) << c.name;
    if (c.error) {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(quorvane_lib::fmt_command_error(done.error()), *c.error) << c.name;
    } else {
      EXPECT_TRUE(done) << c.name;
    }
  }
}

TEST(FolderTree, CopiesLinkedContentAndRemovesWithoutFollowing) {
  qvtest::TempDir dir;
  const fs::path data = dir.path() / "data", outside = dir.path() / "outside";
  write(data / "vaults/work/a.txt", "abc");
  write(outside / "kept.txt", "kept");
  // A link to a file outside the tree: the copy must hold its content, since the copy may end up
  // where the link leads nowhere.
  fs::create_symlink(outside / "kept.txt", data / "vaults/work/linked-file");
  write(data / "backups/b.db", "12345");
  write(data / "notes.txt", "the user's own");

  std::uint64_t copied = 0;
  // The callback gets the bytes added since its last call, not a running total, so the test sums
  // them.
  ASSERT_TRUE(mv::copy_folder_tree(data / "vaults", dir.path() / "copy", [&](std::uint64_t n) { copied += n; }));
  EXPECT_EQ(read(dir.path() / "copy/work/a.txt"), "abc");
  EXPECT_EQ(read(dir.path() / "copy/work/linked-file"), "kept");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "copy/work/linked-file"));
  // 3 bytes of "abc" and 4 of "kept": linked content counts as copied bytes.
  EXPECT_EQ(copied, 3u + 4u);

  // Removing meets a link to a folder: unlinked, its content kept.
  fs::create_directory_symlink(outside, data / "vaults/work/linked-folder");

  // Removes only the app's own entries, such as vaults and backups; the user's notes.txt beside
  // them stays.
  ASSERT_TRUE(mv::remove_data_folder_entries(data));
  EXPECT_FALSE(fs::exists(data / "vaults"));
  EXPECT_FALSE(fs::exists(data / "backups"));
  EXPECT_EQ(read(data / "notes.txt"), "the user's own");
  EXPECT_EQ(read(outside / "kept.txt"), "kept");

  // A top-level entry that is itself a link is unlinked, its target kept.
  fs::create_directory_symlink(outside, data / "vaults");
  ASSERT_TRUE(mv::remove_data_folder_entries(data));
  // symlink_status looks at the link itself. A plain exists would follow it and answer for the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "vaults")));
  EXPECT_EQ(read(outside / "kept.txt"), "kept");
}

TEST(FolderTree, SizeCountsLinksByThemselves) {
  qvtest::TempDir dir;
  write(dir.path() / "t/a", "12345");
  write(dir.path() / "big", std::string(1000, 'x'));
  fs::create_symlink(dir.path() / "big", dir.path() / "t/link");
  auto size = mv::folder_tree_size(dir.path() / "t");
  ASSERT_TRUE(size);
  // The 5 bytes of the file plus the size of the link, which is the length of the path it holds.
  // The 1000 bytes it points to are not counted.
  EXPECT_EQ(*size, 5u + (dir.path() / "big").native().size());
  // A missing folder has size 0 and is not an error.
  EXPECT_EQ(*mv::folder_tree_size(dir.path() / "missing"), 0u);
}

TEST(VaultPaths, RebaseAtStartRepointsOnlyLostVaults) {
  qvtest::TempDir dir;
  const fs::path vaults = dir.path() / "new/vaults";
  fs::create_directories(vaults / "work");
  fs::create_directories(dir.path() / "elsewhere/keep");
  auto conn = quorvane_lib::db::open_connection(":memory:");
  ASSERT_TRUE(conn);
  // Just the two columns that these functions need.
  ASSERT_EQ(sqlite3_exec(conn->get(), "CREATE TABLE workspaces (id TEXT PRIMARY KEY, vault_path TEXT)", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"lost", (dir.path() / "old/vaults/work").string()},       // gone, same name under vaults
      {"outside", (dir.path() / "elsewhere/keep").string()},     // still there
      {"gone", (dir.path() / "old/vaults/nothing").string()},    // gone, no such name
      {"inside", (vaults / "work").string()},                    // already under vaults
  };
  for (const auto& [id, path] : rows) {
    std::string sql = "INSERT INTO workspaces VALUES ('" + id + "', '" + path + "')";
    ASSERT_EQ(sqlite3_exec(conn->get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // A vault is repointed only if its folder is gone and a folder of the same name lies under
  // vaults. old/vaults/work becomes new/vaults/work, while old/vaults/nothing has no counterpart
  // and its id is not returned.
  auto ids = mv::rebase_vault_paths(conn->get(), vaults);
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, std::vector<std::string>{"lost"});
  auto pairs = mv::list_workspace_vault_paths(conn->get());
  ASSERT_TRUE(pairs);
  for (const auto& [id, path] : *pairs) {
    if (id == "lost") EXPECT_EQ(path, (vaults / "work").string());
    else if (id == "outside") EXPECT_EQ(path, (dir.path() / "elsewhere/keep").string());
  }

  // This works by path prefix: what lies under the first folder moves to the same place under the
  // second, so new/vaults/work becomes t/vaults/work. The new place does not exist here, so no
  // look at the disk is needed. Paths outside the first folder stay.
  ASSERT_TRUE(mv::rebase_copied_vault_paths(conn->get(), vaults, dir.path() / "t/vaults"));
  auto rebased = mv::list_workspace_vault_paths(conn->get());
  ASSERT_TRUE(rebased);
  for (const auto& [id, path] : *rebased) {
    if (id == "inside") EXPECT_EQ(path, (dir.path() / "t/vaults/work").string());
    if (id == "outside") EXPECT_EQ(path, (dir.path() / "elsewhere/keep").string());
  }
}

TEST(MovedDataLeftovers, DeletedOnceTheNewFolderIsInUse) {
  qvtest::TempDir dir;
  const fs::path app = dir.path() / "app", old_folder = dir.path() / "old", now = dir.path() / "now";
  fs::create_directories(app);
  struct Case {
    const char* name;
    fs::path previous;
    bool old_removed;
  };
  // If the previous folder is also the one in use, deleting it would destroy the live data, so it
  // must stay.
  const Case cases[] = {{"previous elsewhere", old_folder, true}, {"previous is the folder in use", now, false}};
  for (const Case& c : cases) {
    write(c.previous / "quorvane.db", "db");
    write(c.previous / "vaults/work/p.quorvane", "page");
    ASSERT_TRUE(dl::write_data_location(app, dl::Location{now.string(), c.previous.string()}));
    mv::delete_moved_data_leftovers(app, now);
    // The old folder itself goes too, not just its entries.
    EXPECT_EQ(!fs::exists(c.previous), c.old_removed) << c.name;
    if (!c.old_removed) EXPECT_TRUE(fs::exists(c.previous / "quorvane.db")) << c.name;
    auto location = dl::read_data_location(app);
    ASSERT_TRUE(location && *location) << c.name;
    // The previous path is cleared in both cases, so the next start has nothing left to clean up.
    EXPECT_EQ(**location, (dl::Location{now.string(), std::nullopt})) << c.name;
  }
}

TEST(PickedPaths, LocalPathsOnly) {
  auto texts = dl::picked_paths_to_text({"/home/a/x.pdf", "/tmp/y.pdf"});
  ASSERT_TRUE(texts);
  EXPECT_EQ(*texts, (std::vector<std::string>{"/home/a/x.pdf", "/tmp/y.pdf"}));
  // One unusable path refuses the whole list, and the message names it; the good path before it is
  // not returned.
  auto refused = dl::picked_paths_to_text({"/ok", "relative.pdf"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "unusable file path: not a local path: relative.pdf");
}

}  // namespace
