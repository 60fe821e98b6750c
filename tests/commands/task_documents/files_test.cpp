// Where stored attachments may lie, and which of them need a confirmation
// before they are opened.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/task_documents/files.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace docs = quorvane_lib::commands::task_documents;
using docs::AttachmentAccess;

// Sets the mode with chmod because the mode of a newly created file depends on the process's
// umask. The stream is a temporary, so the file is written and closed before that.
void touch(const fs::path& path, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
  ::chmod(path.c_str(), mode);
}

// The error text, or "ok <path relative to root>".
std::string resolved(const fs::path& vault, std::string_view relative, AttachmentAccess access, const fs::path& root) {
  // Cuts the message to 40 characters, which keeps the varying tail of a filesystem error, such as
  // its paths, out of the comparison. Expected texts must be cut at the same place.
  auto path = docs::resolve_attachment_path(vault, relative, access);
  if (!path) return std::string(path.error().code()) + " " + path.error().message().substr(0, 40);
  return "ok " + path->lexically_relative(root).string();
}

TEST(AttachmentPaths, OnlyThreeNamesUnderTaskFilesInsideTheVault) {
  qvtest::TempDir dir;
  // Canonical, since the temporary directory may itself lie behind a link; a resolved path could
  // then not be compared with root by its text alone.
  const fs::path root = fs::canonical(dir.path());
  const fs::path vault = root / "vault";
  touch(vault / "task-files/f1/a.txt");
  fs::create_directories(vault / "task-files/f2/folder");
  touch(root / "outside/secret.txt");
  // A path through this link has the right three names and still leads out of the vault, so
  // checking the names is not enough.
  fs::create_directory_symlink(root / "outside", vault / "task-files/out");
  const std::string not_managed = "invalid attachment path is not managed by the va";
  struct Case {
    std::string_view relative;
    AttachmentAccess access;
    std::string expected;
  };
  // Doubled slashes and an inner dot are tolerated, but a leading slash, a leading dot or any ".."
  // is refused. Reading needs an existing regular file: a missing one is an "io" error, a folder
  // an "invalid" one. Writing accepts a name that does not exist yet.
  const Case cases[] = {
      {"task-files/f1/a.txt", AttachmentAccess::Reading, "ok vault/task-files/f1/a.txt"},
      {"task-files//f1/./a.txt", AttachmentAccess::Reading, "ok vault/task-files/f1/a.txt"},
      {"/task-files/f1/a.txt", AttachmentAccess::Reading, not_managed},
      {"./task-files/f1/a.txt", AttachmentAccess::Reading, not_managed},
      {"task-files/../f1/a.txt", AttachmentAccess::Reading, not_managed},
      {"task-files/f1", AttachmentAccess::Reading, not_managed},
      {"task-files/f1/a/b.txt", AttachmentAccess::Reading, not_managed},
      {"blobs/f1/a.txt", AttachmentAccess::Writing, not_managed},
      {"", AttachmentAccess::Writing, not_managed},
      {"task-files/f1/missing.txt", AttachmentAccess::Reading, "io filesystem error: No such file or direct"},
      {"task-files/f2/folder", AttachmentAccess::Reading, "invalid attachment escapes the vault or is missi"},
      {"task-files/out/secret.txt", AttachmentAccess::Reading, "invalid attachment escapes the vault or is missi"},
      {"task-files/f3/new.txt", AttachmentAccess::Writing, "ok vault/task-files/f3/new.txt"},
      {"task-files/out/new.txt", AttachmentAccess::Writing, "invalid attachment escapes the vault"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolved(vault, c.relative, c.access, root), c.expected) << c.relative;
  // Resolving for writing also creates the missing folder f3, so that the caller can write the
  // file at once.
  EXPECT_TRUE(fs::is_directory(vault / "task-files/f3"));
  // Still just secret.txt: the refused write through the link left nothing outside.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "outside"), fs::directory_iterator()), 1);
}

// Here task-files itself is the link. Where it leads must be checked before f1 is created, or the
// call would leave an empty folder outside even though it reports an error.
TEST(AttachmentPaths, ATaskFilesLinkLeadingOutMakesNothingOutThere) {
  qvtest::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "vault");
  fs::create_directories(root / "outside");
  fs::create_directory_symlink(root / "outside", root / "vault/task-files");
  auto path = docs::resolve_attachment_path(root / "vault", "task-files/f1/a.txt", AttachmentAccess::Writing);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message(), "attachment escapes the vault");
  EXPECT_TRUE(fs::is_empty(root / "outside"));
}

TEST(RiskyToOpen, ByExtensionAfterTrailingDotsAndSpacesOrByExecuteBit) {
  qvtest::TempDir dir;
  struct Case {
    const char* name;
    mode_t mode;
    bool risky;
  };
  // Case is ignored, and trailing dots and spaces are stripped first: "run.sh. . " counts as .sh.
  // The last extension decides, so "a.exe.txt" is harmless, and ".exe" is a bare name with no
  // extension. One execute bit for anyone suffices, as in 0645, where others alone have it.
  const Case cases[] = {
      {"setup.EXE", 0644, true},        {"run.sh. . ", 0644, true},    {"a.exe. ", 0644, true},
      {"notes.txt.js", 0644, true},     {"x.AppImage", 0644, true},   {"z.desktop", 0644, true},
      {".exe", 0644, false},            {"README", 0644, false},      {"a.exe.txt", 0644, false},
      {"notes.txt", 0644, false},       {"tool", 0755, true},         {"tool.txt", 0700, true},
      {"shared.txt", 0645, true},       {"a #1 100%.txt", 0600, false},
  };
  for (const Case& c : cases) {
    touch(dir.path() / c.name, c.mode);
    EXPECT_EQ(docs::is_risky_to_open(dir.path() / c.name), c.risky) << c.name;
  }
  // A missing file with a harmless extension has no mode to read and yields false instead of an
  // error.
  EXPECT_FALSE(docs::is_risky_to_open(dir.path() / "gone.txt"));
}

}  // namespace
