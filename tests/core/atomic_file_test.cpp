/*
 * Checks that an atomic write either replaces the whole file or leaves the old one as it was. Most
 * tests also list the folder afterwards, since a leftover temporary file would show up only there.
 * Failures are provoked in several ways: bad targets, a read-only folder, an injected error and a
 * disk that is really full. The last test covers the recogniser for temporary names, which must
 * match the names the writer makes and nothing that merely looks similar.
 */
#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "test_support/temp_dir.h"

using namespace quorvane_lib;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Sorted, because a directory iterator gives entries in no fixed order and the tests compare whole
// lists.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(WriteFileAtomically, CreatesAndReplacesWithoutKeepingTheOldMode) {
  qvtest::TempDir dir;
  fs::path target = dir.path() / "data.json";
  ASSERT_TRUE(write_file_atomically(target, "first"));
  EXPECT_EQ(slurp(target), "first");
  ::chmod(target.c_str(), 0600);
  // Empty content is a valid write and must leave an empty file, not the old text.
  ASSERT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(slurp(target), "");
  struct stat st{};
  ::stat(target.c_str(), &st);
  // The mask can be read only by setting it, so it is set to 0 and put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // The replacement is a new file, so the 0600 set above is lost. With a mask of 022 the result is
  // 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"data.json"});
}

TEST(WriteFileAtomically, BareFileNameGoesToTheCurrentFolder) {
  qvtest::TempDir dir;
  fs::path old = fs::current_path();
  fs::current_path(dir.path());
  auto result = write_file_atomically("bare.txt", "x");
  // The current folder belongs to the whole process. It is put back before any assertion can leave
  // the test, as the temporary folder is about to be removed.
  fs::current_path(old);
  ASSERT_TRUE(result);
  EXPECT_EQ(slurp(dir.path() / "bare.txt"), "x");
  EXPECT_EQ(entries(dir.path()).size(), 1u);
}

TEST(WriteFileAtomically, PathWithoutFileNameIsRefusedBeforeAnythingIsCreated) {
  qvtest::TempDir dir;
  // For the standard library ".." is a file name, so a check for an empty filename() alone would
  // let the second path through.
  for (fs::path p : {fs::path("/"), dir.path() / ".."}) {
    auto result = write_file_atomically(p, "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CommandError::invalid("the path has no file name"));
  }
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(WriteFileAtomically, SymlinkTargetIsReplacedAndThePointedFileKept) {
  qvtest::TempDir dir;
  spit(dir.path() / "real.txt", "original");
  fs::create_symlink(dir.path() / "real.txt", dir.path() / "link.txt");
  ASSERT_TRUE(write_file_atomically(dir.path() / "link.txt", "new"));
  // The link itself is replaced by a plain file; writing through it would have changed real.txt.
  EXPECT_FALSE(fs::is_symlink(dir.path() / "link.txt"));
  EXPECT_EQ(slurp(dir.path() / "link.txt"), "new");
  EXPECT_EQ(slurp(dir.path() / "real.txt"), "original");
}

// Each failure leaves the old content and no temporary file.
TEST(WriteFileAtomically, FailuresKeepTheOldFileAndLeaveNoTemporary) {
  qvtest::TempDir dir;

  // Missing folder.
  auto missing = write_file_atomically(dir.path() / "nope" / "x.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CommandError::Kind::Io);
  EXPECT_FALSE(fs::exists(dir.path() / "nope"));

  // Target that is a folder: the rename fails.
  fs::create_directory(dir.path() / "folder");
  auto onto_folder = write_file_atomically(dir.path() / "folder", "x");
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error().kind, CommandError::Kind::Io);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"folder"});

  // Read-only folder (root ignores the mode, so only where it applies).
  fs::path ro = dir.path() / "ro";
  fs::create_directory(ro);
  spit(ro / "keep.json", "old");
  ::chmod(ro.c_str(), 0555);
  if (::access(ro.c_str(), W_OK) != 0) {
    // The temporary file is made beside its target, so a folder that refuses new entries makes the
    // write fail, whatever the mode of keep.json.
    auto denied = write_file_atomically(ro / "keep.json", "new");
    ASSERT_FALSE(denied);
    EXPECT_EQ(slurp(ro / "keep.json"), "old");
    EXPECT_EQ(entries(ro), std::vector<std::string>{"keep.json"});
  }
  ::chmod(ro.c_str(), 0755);

  // A failing write (disk full), injected.
  spit(dir.path() / "full.json", "old");
  inject_atomic_write_failure(ENOSPC);
  auto full = write_file_atomically(dir.path() / "full.json", "new content");
  // Cleared before the assertions, so that a failing one cannot leave the error set for later
  // writes.
  inject_atomic_write_failure(0);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), CommandError::io_errno(ENOSPC));
  EXPECT_EQ(slurp(dir.path() / "full.json"), "old");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "full.json", "ro"}));
}

// A real full disk, where this process may mount a small tmpfs.
TEST(WriteFileAtomically, RealFullDiskKeepsTheOldFile) {
  qvtest::TempDir dir;
  fs::path mnt = dir.path() / "small";
  fs::create_directory(mnt);
  // Mounting needs privileges that a normal test run lacks, hence a skip and not a failure.
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  spit(mnt / "doc.json", "old");
  // 256 KiB cannot fit into the 64 KiB mount, so the write has to run out of space.
  auto result = write_file_atomically(mnt / "doc.json", std::string(256 * 1024, 'x'));
  // Everything is copied out before the unmount, because the files vanish with it. Asserting
  // earlier could end the test with the folder still mounted.
  bool failed = !result;
  std::string old = slurp(mnt / "doc.json");
  auto left = entries(mnt);
  ::umount(mnt.c_str());
  ASSERT_TRUE(failed);
  EXPECT_EQ(old, "old");
  EXPECT_EQ(left, std::vector<std::string>{"doc.json"});
}

TEST(AtomicTemporaryName, KnowsItsOwnFormOnly) {
  const fs::path made = atomic_temporary_path("/x/notes de cours.md");
  EXPECT_EQ(made.parent_path(), "/x");
  EXPECT_TRUE(is_atomic_temporary_name(made.filename().string())) << made;
  // A version 7 id: the third group starts with 7 and the fourth with 8. The refused cases below
  // each change one such detail.
  const std::string id = "01900000-0000-7000-8000-000000000000";
  // The accepted form is a point, the file name, a point, the id and ".tmp". The name may contain
  // points itself, as in ".a.b.md.", so the id has to be found from the end.
  const std::pair<std::string, bool> cases[] = {
      {".a." + id + ".tmp", true},
      {".a.b.md." + id + ".tmp", true},
      {"." + id + ".tmp", false},                                         // no name
      {"a." + id + ".tmp", false},                                        // no leading point
      {".a." + id + ".tmpx", false},
      {".a.01900000-0000-4000-8000-000000000000.tmp", false},           // not version 7
      {".a.01900000-0000-7000-c000-000000000000.tmp", false},           // not the variant
      {".a.01900000-0000-7000-8000-00000000000A.tmp", false},           // upper case
      {".a.01900000_0000-7000-8000-000000000000.tmp", false},
      {".notes.tmp", false},
  };
  for (const auto& [name, ours] : cases) EXPECT_EQ(is_atomic_temporary_name(name), ours) << name;
  // The optional test receives the file name inside the temporary name, here "a", and can refuse a
  // name whose form is right.
  EXPECT_TRUE(is_atomic_temporary_name(".a." + id + ".tmp", [](std::string_view n) { return n == "a"; }));
  EXPECT_FALSE(is_atomic_temporary_name(".b." + id + ".tmp", [](std::string_view n) { return n == "a"; }));
}
