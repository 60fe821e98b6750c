/*
 * Checks the login entry under ~/.config/autostart: how a path is quoted for it, how the
 * executable is found in its text, and how it is written, removed and refreshed. The tests that
 * touch files create an Env first, which points HOME at a temporary folder, and then compare the
 * entry's whole text. The entry names the running binary unless APPIMAGE is set. Because the
 * environment belongs to the whole process, these tests must not run on parallel threads.
 */
#include "launcher/autostart.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/i18n.h"
#include "db/open.h"
#include "db/statement.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using quorvane_lib::CommandError;

namespace {

// A file that cannot be opened gives "", so a missing entry shows up as a text mismatch in the
// caller.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string self_exe() { return fs::read_symlink("/proc/self/exe").string(); }

// HOME and APPIMAGE for one test, restored afterwards.
struct Env {
  qvtest::TempDir home;
  // getenv returns null for an unset variable, which std::string must not be given. Member
  // initialisers run before the constructor body, so the old value is copied before HOME changes.
  std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  Env() {
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("APPIMAGE");
    // Some tests compare the English wording of errors.
    quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
  }
  ~Env() {
    setenv("HOME", old_home.c_str(), 1);
    unsetenv("APPIMAGE");
  }
  fs::path entry() const { return home.path() / ".config/autostart/Quorvane.desktop"; }
};

// Takes the two paths separately because they are escaped differently: a path with a space is
// quoted in Exec but stands bare in TryExec.
std::string expected_entry(const std::string& exec, const std::string& try_exec) {
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Quorvane\nComment=Quorvane startup script\nExec=" +
         exec + " --hidden\nTryExec=" + try_exec + "\nStartupNotify=false\nTerminal=false\n";
}

}  // namespace

TEST(AutostartExec, QuotesAndEscapesOnlyWhatNeedsIt) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // Exec is escaped twice: first as a quoted argument, then as a string value that doubles each
  // backslash. So a quote in the path becomes \" and then \\", and one backslash ends up as four.
  // A percent sign is doubled but needs no quotes by itself.
  const Case cases[] = {
      {"/usr/bin/quorvane", "/usr/bin/quorvane"},
      {"/home/user/My Apps/Quorvane.AppImage", "\"/home/user/My Apps/Quorvane.AppImage\""},
      {"/a\"b$c%/Q.AppImage", "\"/a\\\\\"b\\\\$c%%/Q.AppImage\""},
      {"/a\\b/Q", "\"/a\\\\\\\\b/Q\""},
      {"/a`b/Q", "\"/a\\\\`b/Q\""},
      {"/50%/Q", "/50%%/Q"},
      {"/a;b/Q", "\"/a;b/Q\""},
      {"/a\u3000b/Q", "\"/a\u3000b/Q\""},
  };
  for (const auto& c : cases) {
    auto exec = quorvane_lib::autostart_exec_value(c.path);
    ASSERT_TRUE(exec) << c.path;
    EXPECT_EQ(*exec, c.exec) << c.path;
  }
  // A line break would end the Exec line early, so such a path is refused instead of escaped.
  auto control = quorvane_lib::autostart_exec_value("/a\nb/Q");
  ASSERT_FALSE(control);
  EXPECT_EQ(control.error().kind, CommandError::Kind::Invalid);
  EXPECT_EQ(quorvane_lib::autostart_try_exec_value("/a\\b"), "/a\\\\b");
}

TEST(AutostartEntry, FindsTheExecutableItNames) {
  struct Case {
    const char* text;
    const char* exe;
  };
  // TryExec wins over Exec. In the first case \s turns into a space and a double backslash into
  // one, while the unknown \q and the lone backslash at the end stay as they are. A missing
  // closing quote reads to the end of the line.
  const Case cases[] = {
      {"Exec=/x/q --hidden\nTryExec=/a\\sb\\\\c\\q\\\n", "/a b\\c\\q\\"},
      {"Exec=\"/My Apps/Q\" --hidden\n", "/My Apps/Q"},
      {"Exec=\"/unterminated\n", "/unterminated"},
      {"Exec=quorvane --hidden\n", "quorvane"},
      {"Name=x\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(quorvane_lib::entry_executable(c.text), c.exe) << c.text;
  // The old TryExec value is replaced where it stands, CRLF becomes LF, and the last line gains
  // its missing line break.
  EXPECT_EQ(quorvane_lib::with_try_exec_line("A\r\nExec=x\nTryExec=old\nB", "/t"), "A\nExec=x\nTryExec=/t\nB\n");
}

TEST(ApplyLaunchAtLogin, WritesTheNineLinesAndRemovesThem) {
  Env env;
  ASSERT_TRUE(quorvane_lib::apply_launch_at_login(nullptr, true));
  EXPECT_EQ(slurp(env.entry()), expected_entry(self_exe(), self_exe()));
  std::size_t files = 0;
  // Counts whatever else lies beside the entry, such as a half-written copy.
  for (auto& e : fs::directory_iterator(env.entry().parent_path())) files += e.path() != env.entry();
  EXPECT_EQ(files, 0u) << "no temporary file is left";

  // Nothing exists at this path: writing the entry does not require the AppImage to be there.
  setenv("APPIMAGE", (env.home.path() / "My Apps/Quorvane.AppImage").c_str(), 1);
  ASSERT_TRUE(quorvane_lib::apply_launch_at_login(nullptr, true));
  std::string appimage = (env.home.path() / "My Apps/Quorvane.AppImage").string();
  EXPECT_EQ(slurp(env.entry()), expected_entry("\"" + appimage + "\"", appimage));

  setenv("APPIMAGE", "/bad\npath", 1);
  auto refused = quorvane_lib::apply_launch_at_login(nullptr, true);
  ASSERT_FALSE(refused);
  // rfind with position 0 tests for a prefix, leaving the detail after it free to vary.
  EXPECT_EQ(refused.error().text.rfind("cannot update the login entry: ", 0), 0u) << refused.error().text;
  EXPECT_EQ(slurp(env.entry()), expected_entry("\"" + appimage + "\"", appimage)) << "the old entry stays";
  unsetenv("APPIMAGE");

  ASSERT_TRUE(quorvane_lib::apply_launch_at_login(nullptr, false));
  EXPECT_FALSE(fs::exists(env.entry()));
  EXPECT_TRUE(quorvane_lib::apply_launch_at_login(nullptr, false)) << "removing a missing entry succeeds";
}

TEST(ApplyLaunchAtLogin, AutostartFolderAFileIsAClearError) {
  Env env;
  fs::create_directories(env.home.path() / ".config");
  // The temporary stream closes at the end of the statement, so a plain file already blocks the
  // folder's place when the call below runs.
  std::ofstream(env.home.path() / ".config/autostart") << "x";
  auto result = quorvane_lib::apply_launch_at_login(nullptr, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CommandError::Kind::Invalid);
  EXPECT_EQ(result.error().text.rfind("cannot update the login entry: ", 0), 0u) << result.error().text;
}

TEST(RefreshLaunchAtLogin, DropsEntriesOfMissingExecutables) {
  Env env;
  qvtest::TempDir data;
  auto opened = quorvane_lib::db::open_database(data.path() / "q.db");
  ASSERT_TRUE(opened);
  // Borrowed pointer: opened must outlive each use of db.
  sqlite3* db = opened->connection.get();
  // Replaces the setting's row; nullptr leaves no row at all. The value is pasted into the SQL as
  // it is, so pass plain words without quotes. A failed ASSERT leaves just this lambda, not the
  // test.
  auto set = [&](const char* value) {
    std::string sql = std::string("DELETE FROM settings WHERE key = 'session.launchAtLogin';") +
                      (value ? std::string("INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES "
                                           "('s1', NULL, 'session.launchAtLogin', '") +
                                   value + "', 0);"
                             : std::string());
    ASSERT_TRUE(quorvane_lib::db::execute_batch(db, sql));
  };
  fs::create_directories(env.entry().parent_path());
  auto write_entry = [&](const std::string& text) { std::ofstream(env.entry(), std::ios::binary) << text; };

  // Missing absolute executable, setting off: removed.
  set(nullptr);
  write_entry(expected_entry("/gone/quorvane", "/gone/quorvane"));
  quorvane_lib::refresh_launch_at_login(nullptr, db);
  EXPECT_FALSE(fs::exists(env.entry()));

  // Missing executable, setting on: rewritten for this executable.
  set("true");
  write_entry(expected_entry("/gone/quorvane", "/gone/quorvane"));
  quorvane_lib::refresh_launch_at_login(nullptr, db);
  EXPECT_EQ(slurp(env.entry()), expected_entry(self_exe(), self_exe()));

  // A bare program name is not checked; "True" is off.
  set("True");
  // Without a TryExec line the program name comes from Exec. It is not an absolute path, so the
  // entry survives byte for byte even though the setting reads as off.
  std::string by_hand = "[Desktop Entry]\nExec=quorvane --hidden\n";
  write_entry(by_hand);
  quorvane_lib::refresh_launch_at_login(nullptr, db);
  EXPECT_EQ(slurp(env.entry()), by_hand);

  auto on = quorvane_lib::read_launch_at_login_setting(db);
  ASSERT_TRUE(on);
  EXPECT_FALSE(*on);
}
