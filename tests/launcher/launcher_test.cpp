/*
 * Covers the launcher's argument and path helpers and the staging of a downloaded version. The
 * staging tests point XDG_DATA_HOME at a temporary folder and pass a small shell script as the
 * package. Staging runs that script with a probe argument and keeps the version's folder when the
 * answer matches the requested version. Each staging test then lists the version folder to see
 * what was kept or removed.
 */
#include "launcher/launcher.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
namespace launcher = quorvane_lib::launcher;

namespace {

struct DataHome {
  qvtest::TempDir dir;
  std::string old = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  DataHome() { setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
  ~DataHome() {
    // An empty old value is treated like an unset one.
    if (old.empty()) unsetenv("XDG_DATA_HOME");
    else setenv("XDG_DATA_HOME", old.c_str(), 1);
  }
  fs::path root() const { return dir.path() / "app.quorvane.desktop/app"; }
  // Lists files and folders at every depth, relative to root(). The error code form makes a
  // missing root an empty set instead of an exception, so a test can expect "nothing staged" even
  // if the folder was never created.
  std::set<std::string> entries() const {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      out.insert(fs::relative(it->path(), root()).string());
    return out;
  }
};

// A staged build that answers the probe with `version`, or fails with `err`.
std::string probe_script(const std::string& version, const std::string& err = "") {
  // Only the probe argument gets an answer; started any other way the script exits with 9. Both
  // texts sit inside single quotes in the shell code, so they must not contain one.
  std::string body = "#!/bin/sh\nif [ \"$1\" = --quorvane-probe ]; then\n";
  if (err.empty()) body += "  echo '" + version + "'\n  exit 0\n";
  else body += "  echo '" + err + "' >&2\n  exit 3\n";
  return body + "fi\nexit 9\n";
}

}  // namespace

TEST(Launcher, ParsesTheRelaunchWait) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Both numbers are required and may carry a plus but no minus. 4294967295 is refused as the
  // first number although it fits 32 unsigned bits.
  const Case cases[] = {{"12:34", true},        {"+12:+34", true}, {"x:y", false},
                        {"12", false},          {"12:", false},    {":34", false},
                        {"4294967295:1", false}, {"12:34:56", false}, {"-1:3", false}};
  for (const auto& c : cases) EXPECT_EQ(launcher::parse_relaunch_wait(c.text).has_value(), c.valid) << c.text;
  // The second number uses the full unsigned 64-bit range, here its maximum.
  auto w = launcher::parse_relaunch_wait("12:18446744073709551615");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->start_time, 18446744073709551615ull);
}

TEST(Launcher, KeepsLibraryPathsOutsideTheAppDir) {
  EXPECT_EQ(launcher::library_path_outside("/app/usr/lib:/usr/lib", "/app"), "/usr/lib");
  EXPECT_EQ(launcher::library_path_outside("/app/usr/lib:/app", "/app"), "");
  // /apple shares its first letters with /app but is another folder, so a bare prefix comparison
  // would wrongly drop it.
  EXPECT_EQ(launcher::library_path_outside("/apple/lib:/app/x", "/app"), "/apple/lib");
}

TEST(Launcher, HiddenArguments) {
  EXPECT_TRUE(launcher::is_hidden_launch({"q", "a", "--hidden"}));
  // The first element is the program name and does not count as an argument, even when it reads
  // --hidden.
  EXPECT_FALSE(launcher::is_hidden_launch({"--hidden"}));
  EXPECT_EQ(launcher::args_without_hidden({"q", "--hidden", "x", "--hidden"}), std::vector<std::string>{"x"});
}

TEST(StageDownloadedVersion, StagesUnderTheCanonicalTextAndRemovesOthers) {
  DataHome home;
  fs::create_directories(home.root() / "1.0.0");
  fs::create_directories(home.root() / "junk");
  auto staged = launcher::stage_downloaded_version(
      "9.9.9", launcher::make_verified_package_for_tests(probe_script("9.9.9")));
  ASSERT_TRUE(staged) << quorvane_lib::fmt_command_error(staged.error());
  EXPECT_EQ(home.entries(), (std::set<std::string>{"9.9.9", "9.9.9/quorvane"}));
  struct stat st{};
  ASSERT_EQ(::stat((home.root() / "9.9.9/quorvane").c_str(), &st), 0);
  // The staged file must carry execute permission, since it is run as a program.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Staged again with attempts: one folder, no attempts.
  std::ofstream(home.root() / "9.9.9/.attempts") << "1";
  ASSERT_TRUE(launcher::stage_downloaded_version("9.9.9", launcher::make_verified_package_for_tests(probe_script("9.9.9"))));
  EXPECT_EQ(home.entries(), (std::set<std::string>{"9.9.9", "9.9.9/quorvane"}));
}

TEST(StageDownloadedVersion, AMismatchLeavesNoFolder) {
  DataHome home;
  // The program fails its probe, and what it wrote to stderr ends up in the error text.
  auto wrong = launcher::stage_downloaded_version(
      "9.9.9", launcher::make_verified_package_for_tests(probe_script("", "GLIBC_2.99 not found")));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text, "the downloaded version does not run on this system: GLIBC_2.99 not found");
  // This one runs, but reports 9.9.8 where 9.9.9 was asked for.
  auto other = launcher::stage_downloaded_version(
      "9.9.9", launcher::make_verified_package_for_tests(probe_script("9.9.8")));
  ASSERT_FALSE(other);
  EXPECT_EQ(home.entries(), std::set<std::string>{});
}

TEST(StageDownloadedVersion, RefusesTextsThatAreNotVersions) {
  DataHome home;
  fs::create_directories(home.root() / "keep");
  fs::create_directories(home.dir.path() / "y");
  for (const char* text : {"../x", "9.9.9/../../y", "v1", ""}) {
    auto result = launcher::stage_downloaded_version(
        text, launcher::make_verified_package_for_tests(probe_script(text)));
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().text, std::string("not a version: ") + text);
  }
  // A successful staging clears out other folders, so keep surviving shows that the text is
  // checked before any cleanup.
  EXPECT_EQ(home.entries(), std::set<std::string>{"keep"});
  EXPECT_TRUE(fs::exists(home.dir.path() / "y"));
  // This is where "../x" would land when resolved from root().
  EXPECT_FALSE(fs::exists(home.dir.path() / "app.quorvane.desktop/x"));
}
