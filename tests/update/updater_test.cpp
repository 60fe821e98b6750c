// The updater's manifest reading, signature check and AppImage replacement,
// with packages signed by the build's test key through minisign.
#include "update/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "json/parse.h"
#include "test_support/temp_dir.h"
#include "update/pending_update.h"
#include "update/update_window.h"

namespace fs = std::filesystem;
using namespace quorvane_lib;
using namespace quorvane_lib::update;

namespace {

// Drives the updater through its public functions. Manifest text goes through read_manifest and
// gives an entry, none, or a typed error; package bytes are signed by the minisign command and
// handed to verify_package; temporary folders hold the files that install_appimage replaces and
// the package databases that detect_install_kind looks at. The remaining cases compare exact JSON
// and script text. The helpers run shell commands, so base64 and minisign must be on the path and
// the build tree must hold the update-key files.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Opening for output truncates an old file but creates no parent folder.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Gives the whole .pub file encoded once more in Base64, the form in which verify_package takes
// the key. The -w0 keeps it on one line.
std::string build_pubkey() {
  std::string encoded;
  FILE* p = ::popen(("base64 -w0 " + (fs::path(QV_BINARY_DIR) / "update-key/test.pub").string()).c_str(), "r");
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) encoded.append(buf, n);
  ::pclose(p);
  return encoded;
}

// The .minisig text of `file`, signed with `key` (legacy: "Ed").
std::string sign(const fs::path& file, const fs::path& key, bool legacy) {
  // The trusted comment is fixed because a test below looks for that text and alters it. Without
  // -l, minisign signs a hash of the file; with it, the file itself.
  std::string cmd = "minisign -S -s '" + key.string() + "' -m '" + file.string() + "' -x '" + file.string() +
                    ".minisig' -t 'release 9.9.9'" + (legacy ? " -l" : "") + " >/dev/null 2>&1";
  // A failed command does not stop the helper, so the caller may go on with an empty or stale
  // signature.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return read_file(file.string() + ".minisig");
}

// The running version is a prerelease, so tests can place versions just below it. Without a
// target, read_manifest uses its fallback entry.
UpdaterConfig config_for(std::optional<std::string> target) {
  UpdaterConfig c;
  c.current_version = "0.2.0-preview.29";
  c.target = std::move(target);
  return c;
}

}  // namespace

TEST(UpdateManifest, FindsTheNewerEntryOrNone) {
  const std::string entries =
      R"("platforms":{"linux-x86_64":{"url":"http://h/a","signature":"s1"},"linux-x86_64-binary":{"url":"http://h/b","signature":"s2"}})";
  auto newer = read_manifest(R"({"version":"9.9.9",)" + entries + "}", config_for(std::string(kBinaryTarget)));
  ASSERT_TRUE(newer);
  // The outer check is for an error, the inner one for an entry: a manifest with nothing newer is
  // a success without a value.
  ASSERT_TRUE(newer.value());
  EXPECT_EQ(newer.value()->version, "9.9.9");
  EXPECT_EQ(newer.value()->url, "http://h/b");
  EXPECT_EQ(newer.value()->signature, "s2");
  // The same manifest without a target gives the plain linux-x86_64 entry, hence address /a
  // instead of /b.
  auto fallback = read_manifest(R"({"version":"9.9.9",)" + entries + "}", config_for(std::nullopt));
  ASSERT_TRUE(fallback && fallback.value());
  EXPECT_EQ(fallback.value()->url, "http://h/a");

  // Another build of the running release is the same release.
  for (const char* version : {"0.2.0-preview.29", "0.1.0", "0.2.0-preview.3", "0.2.0-preview.29+build.7"}) {
    // Prerelease numbers compare as numbers: preview.3 is older than preview.29, although "3"
    // sorts after "29" as text.
    auto same = read_manifest(std::string(R"({"version":")") + version + "\"," + entries + "}", config_for(std::nullopt));
    ASSERT_TRUE(same) << version;
    EXPECT_FALSE(same.value()) << version;
  }
}

TEST(UpdateManifest, KeepsItsErrorsApart) {
  struct Case {
    std::string text;
    std::optional<std::string> target;
    CheckError::Kind kind;
    std::string message;
  };
  // A missing entry has its own kind depending on whether a target was asked for. The "v9" row
  // also has no platforms, yet the version error is the one reported, so the version is checked
  // first.
  const std::vector<Case> cases = {
      {R"({"version":"9.9.9","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", std::string(kBinaryTarget),
       CheckError::Kind::TargetNotFound, "the update manifest has no entry for the target linux-x86_64-binary"},
      {R"({"version":"9.9.9","platforms":{}})", std::nullopt, CheckError::Kind::NoFallback,
       "the update manifest has none of the entries: linux-x86_64"},
      {R"({"version":"v9","platforms":{}})", std::nullopt, CheckError::Kind::Other,
       "the update manifest's version is not a valid version: v9"},
      {R"({"platforms":{}})", std::nullopt, CheckError::Kind::Other, "the update manifest has no version"},
      {"[1]", std::nullopt, CheckError::Kind::Other, "the update manifest is not a JSON object"},
  };
  for (const Case& c : cases) {
    auto read = read_manifest(c.text, config_for(c.target));
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().kind, c.kind) << c.text;
    EXPECT_EQ(read.error().message, c.message);
  }
}

// A package file in a folder of its own, and the build's secret key.
class UpdateSignature : public ::testing::Test {
 protected:
  void SetUp() override { write_file(file, bytes); }
  // Must stay declared before `file`, whose initializer uses it; members are initialized in
  // declaration order.
  qvtest::TempDir dir;
  fs::path file = dir.path() / "pkg";
  // SetUp writes these same bytes to `file`, so a signature made from the file must hold for the
  // string in memory.
  const std::string bytes = "#!/bin/sh\necho 9.9.9\n";
  const fs::path key = fs::path(QV_BINARY_DIR) / "update-key/test.key";
};

TEST_F(UpdateSignature, AcceptsPrehashedAndLegacySignaturesOfTheBuildKey) {
  for (bool legacy : {false, true}) {
    std::string signature = sign(file, key, legacy);
    auto verified = verify_package(bytes, signature, build_pubkey());
    ASSERT_TRUE(verified) << verified.error();
    // The result carries the package bytes themselves, so a caller can install exactly what was
    // checked.
    EXPECT_EQ(verified.value().bytes(), bytes);
  }
}

TEST_F(UpdateSignature, NamesEachFailure) {
  const std::string good = sign(file, key, false);
  // Makes a second key pair; -W leaves it without a password, so minisign does not stop to ask for
  // one.
  ASSERT_EQ(std::system(("minisign -G -W -p '" + (dir.path() / "o.pub").string() + "' -s '" +
                         (dir.path() / "o.key").string() + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  // Overwrites the same .minisig file, which is fine because `good` already holds the earlier
  // text.
  const std::string other = sign(file, dir.path() / "o.key", false);
  std::string flipped = bytes;
  // Turns the "b" of "/bin" into "c": one bit differs and the length stays the same.
  flipped[3] ^= 1;
  std::string comment_changed = good;
  // Only the comment changes, so the signature over the package still fits; the comment is covered
  // by a second signature in the file.
  comment_changed.replace(comment_changed.find("release 9.9.9"), 13, "release 9.9.8");

  struct Case {
    std::string bytes, signature, error;
  };
  // Each row breaks one thing, so the exact message shows which check stopped it. The last three
  // fail on the form of the text, before any key matters.
  const std::vector<Case> cases = {
      {flipped, good, "the signature does not match the package"},
      {bytes, other, "the signature was made with another key"},
      {bytes, comment_changed, "the trusted comment does not match the signature"},
      {bytes, "garbage", "the signature is incomplete"},
      {bytes, "untrusted comment: x\n!!!\ntrusted comment: y\nAAAA\n", "the signature is not valid Base64 of a signature"},
      {bytes, "comment: x\na\nb\nc\n", "the signature has no untrusted comment"},
  };
  for (const Case& c : cases) {
    auto verified = verify_package(c.bytes, c.signature, build_pubkey());
    ASSERT_FALSE(verified) << c.error;
    EXPECT_EQ(verified.error(), c.error);
  }
  // Package and signature are the good pair here, which leaves the key as the only cause of
  // failure.
  auto no_key = verify_package(bytes, good, "bm90IGEga2V5");
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error(), "the update public key is not valid");
}

TEST(AppImageInstall, ReplacesARegularFileAtomically) {
  qvtest::TempDir dir;
  fs::path target = dir.path() / "Q.AppImage";
  write_file(target, "old");
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  ASSERT_TRUE(install_appimage(target, "new bytes"));
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(read_file(target), "new bytes");
  // The mask includes the setuid, setgid and sticky bits, so none of them may be set. The execute
  // bits are needed to start the AppImage.
  EXPECT_EQ(after.st_mode & 07777, 0755u);
  // A different inode shows that a new file took over the name; writing into the old file would
  // have kept the number.
  EXPECT_NE(after.st_ino, before.st_ino);
  // The target is the only entry, so no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AppImageInstall, RefusesWhatIsNotARegularFileAndKeepsTheOldOnFailure) {
  qvtest::TempDir dir;
  fs::path real = dir.path() / "real";
  write_file(real, "old");
  fs::create_symlink(real, dir.path() / "link");
  fs::create_directory(dir.path() / "folder");
  // The link points at a regular file and is still refused, so the path itself is examined and not
  // what it leads to.
  for (const char* name : {"link", "folder", "missing"}) {
    auto installed = install_appimage(dir.path() / name, "new");
    ASSERT_FALSE(installed) << name;
  }
  EXPECT_NE(install_appimage(dir.path() / "link", "new").error().find("not a regular file"), std::string::npos);

  ::setenv("QUORVANE_TEST_APPIMAGE_RENAME_FAILS", "1", 1);
  // The variable forces a failure during the replacement. It is unset right after the call, so
  // later tests in this process install normally.
  auto failed = install_appimage(real, "new");
  ::unsetenv("QUORVANE_TEST_APPIMAGE_RENAME_FAILS");
  ASSERT_FALSE(failed);
  // Also shows that the refused installs above did not write through the link.
  EXPECT_EQ(read_file(real), "old");
  std::size_t entries = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
  EXPECT_EQ(entries, 3u);  // real, link, folder: no temporary file left
}

TEST(PendingUpdate, DownloadAddressFollowsTheInstallKind) {
  const std::string page = "https://quorvane.app/download";
  auto manifest = [](const std::string& downloads) {
    return json::parse(R"({"version":"9.9.9","downloads":)" + downloads + "}").value();
  };
  struct Case {
    std::string downloads;
    InstallKind kind;
    std::string expected;
  };
  // The entry for the install kind is used when it is an http or https address. A missing entry, a
  // number, another scheme, or downloads that are not an object give the page. An empty string is
  // kept as it is and does not fall back.
  const std::vector<Case> cases = {
      {R"({"deb":"https://h/q.deb","rpm":"https://h/q.rpm"})", InstallKind::Deb, "https://h/q.deb"},
      {R"({"pacman":"http://h/q.pkg"})", InstallKind::Pacman, "http://h/q.pkg"},
      {R"({"deb":"https://h/q.deb"})", InstallKind::Rpm, page},
      {R"({"rpm":5})", InstallKind::Rpm, page},
      {R"({"rpm":"file:///etc/passwd"})", InstallKind::Rpm, page},
      {R"({"rpm":"javascript:void 0"})", InstallKind::Rpm, page},
      {R"({"rpm":""})", InstallKind::Rpm, ""},
      {"7", InstallKind::Rpm, page},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_download_url(manifest(c.downloads), c.kind, page), c.expected) << c.downloads;
}

TEST(PendingUpdate, InstallKindFromThePackageDatabases) {
  struct Case {
    std::vector<std::string> files;
    InstallKind kind;
  };
  // No known database gives Rpm, and dpkg wins when pacman has an entry too. For pacman,
  // "quorvane-0.2.0-1" counts, while "quorvane-git-r12", "quorvane-bin-0.2" and a bare "quorvane-"
  // do not: sharing the prefix is not enough.
  const std::vector<Case> cases = {
      {{}, InstallKind::Rpm},
      {{"var/lib/dpkg/info/quorvane.list", "var/lib/pacman/local/quorvane-0.2.0-1/desc"}, InstallKind::Deb},
      {{"var/lib/pacman/local/quorvane-0.2.0-1/desc"}, InstallKind::Pacman},
      {{"var/lib/pacman/local/quorvane-git-r12/desc", "var/lib/pacman/local/quorvane-/desc",
        "var/lib/pacman/local/quorvane-bin-0.2/desc"},
       InstallKind::Rpm},
  };
  for (const Case& c : cases) {
    qvtest::TempDir root;
    fs::create_directories(root.path() / "var/lib");
    for (const auto& f : c.files) {
      fs::create_directories((root.path() / f).parent_path());
      write_file(root.path() / f, "");
    }
    // Detection looks below the given root, so packages installed on the test machine do not
    // affect the result.
    EXPECT_EQ(detect_install_kind(root.path()), c.kind) << (c.files.empty() ? "" : c.files[0]);
  }
}

TEST(PendingUpdate, InfoKeepsNoneApartFromEmpty) {
  PendingUpdateEntry entry;
  entry.version = "9.9.9";
  entry.ready = true;
  // An address that was never set becomes null, while the empty string set below stays "", so the
  // page can tell the two apart.
  EXPECT_EQ(update_info_json(entry), R"({"version":"9.9.9","ready":true,"downloadUrl":null,"urgent":false})");
  entry.ready = false;
  entry.urgent = true;
  entry.download_url = "";
  EXPECT_EQ(update_info_json(entry), R"({"version":"9.9.9","ready":false,"downloadUrl":"","urgent":true})");
}

TEST(UpdateProgress, PushScriptEscapesMarkupAndLineSeparators) {
  UpdateProgressState state;
  // A fresh state has no version and no known total, which are null, but the downloaded count is
  // 0.
  EXPECT_EQ(progress_json(state), R"({"phase":"checking","version":null,"downloadedBytes":0,"totalBytes":null})");
  state.phase = "downloading";
  // "</script>" would end an inline script element, and the six bytes at the end are U+2028 and
  // U+2029, which older JavaScript engines treat as line ends inside a string.
  state.version = "1.0.0-</script>&\xE2\x80\xA8\xE2\x80\xA9";
  state.downloaded_bytes = 5;
  state.total_bytes = 10;
  EXPECT_EQ(progress_script(state),
            "window.__quorvaneUpdateProgress={\"phase\":\"downloading\",\"version\":\"1.0.0-\\u003c/script\\u003e"
            "\\u0026\\u2028\\u2029\",\"downloadedBytes\":5,\"totalBytes\":10};window.dispatchEvent(new "
            "CustomEvent('quorvane:update-progress',{detail:window.__quorvaneUpdateProgress}));");
}
