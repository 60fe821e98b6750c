#include "reports/scrub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace quorvane_lib::reports;

namespace {

struct ScrubCase {
  const char* home;
  std::string in;
  std::string out;
};

// Sets or clears an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(ScrubHomePaths, EdgeCases) {
  const ScrubCase cases[] = {
      // home folder
      {"/", "/ is root, /etc/x", "<path> is root, <path>"},
      {"", "/home/user/a", "<path>"},
      {"/home/user", "/home/user/Notes/plan.pdf,", "<path>.pdf,"},
      {"/home/user", "in /home/userx/file", "in ~x/file"},
      {"/h/u", "/h/u/h/u", "~~"},
      // quotes
      {"/home/user", "renamed \"My diary\" to \"\"", "renamed \"…\" to \"…\""},
      {"/home/user", "say \"hello and «x» end", "say \"hello and «…» end"},
      {"/home/user", "“a” and «b»", "“…” and «…»"},
      {"/home/user", "“never closed\" here", "“never closed\" here"},
      {"/home/user", "«a “b» c”", "«…» c”"},
      {"/home/user", "open \"/home/user/secret plan.txt\"", "open \"…\""},
      // words
      {"/home/user", "/tmp/x.txt: gone", "<path>.txt: gone"},
      {"/home/user", "/a/b), x", "<path>), x"},
      {"/home/user", "/x/archive.tar.gz", "<path>.gz"},
      {"/home/user", "/x/name. /x/file.abcdef /x/B.PDF", "<path> <path> <path>.PDF"},
      {"/home/user", "(/tmp/x.txt) (C:\\x.txt)", "(/tmp/x.txt) <path>.txt)"},
      {"/home/user", "escape \\n here, a\\b.rs", "escape <path> here, <path>.rs"},
      {"/home/user", "C:\\Users\\user\\file.backup", "<path>"},
      {"/home/user", ") ),:; ]", ") ),:; ]"},
      {"/home/user", "a  b  /c", "a  b  <path>"},
      {"/home/user", "/ ~/ ~/notes.md ~ ~x", "<path> <path> <path>.md ~ ~x"},
      {"/home/user", "/a/b.txt\nnext /c.md", "<path> <path>.md"},
      {"/home/user", "é /home/user/été.txt", "é <path>.txt"},
      {"/home/user", "see https://example.com/a/b.html, ok", "see https://example.com/a/b.html, ok"},
      // a password in a web address never reaches a log or report
      {"/home/user", "https://ann:secret@host/x", "https://ann:***@host/x"},
      {"/home/user", "ftp://u:p@h), https://ann@host/y ftp://u:@h", "ftp://u:***@h), https://ann@host/y ftp://u:@h"},
      {"/home/user", "https://a:b@h/?next=https://c:d@e/f", "https://a:***@h/?…"},
      // nor does its query or fragment, where feeds keep their tokens
      {"/home/user", "fetch https://ann:s3cret@h/cal.ics?token=T0K#x, again",
       "fetch https://ann:***@h/cal.ics?…, again"},
      {"/home/user", "(https://h/p#token=T0K) https://h?t=1 x?y=https://h/p", "(https://h/p?…) https://h?… x?y=https://h/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_home_paths(c.in, c.home, {}), c.out) << c.in;
}

TEST(ScrubHomePaths, TakesOutWhatTheWordPassLeavesOfTheUser) {
  const std::vector<std::string> logins = {"ann", "ann-b"};
  const ScrubCase cases[] = {
      // the login name as a whole path component, anywhere
      {"/home/ann", "(/media/ann/USB/x.pdf) and '/run/media/ann/k'", "(/media/<user>/USB/x.pdf) and '/run/media/<user>/k'"},
      {"/home/ann", "[/media/ann-b] (/mnt/annex)", "[/media/<user>] (/mnt/annex)"},
      {"/home/ann", "ann wrote to (/srv/ann.d/x) and (/srv/joanne/y)", "ann wrote to (/srv/ann.d/x) and (/srv/joanne/y)"},
      // file: addresses are paths
      {"/home/ann", "open file:///home/ann/Notes/plan.pdf now", "open <path>.pdf now"},
      {"/home/ann", "(FILE:///media/ann/a.md), src=file:/x/y.png#p=2", "(<path>.md), src=<path>.png"},
      {"/home/ann", "profile:/x keeps, https://e.com/a.html too", "profile:/x keeps, https://e.com/a.html too"},
      // names with blanks lose their rest
      {"/home/ann", "cannot read /home/ann/Documents/notes de cours.md: gone", "cannot read <path>.md: gone"},
      {"/home/ann", "~/My Documents/Projets 2026/plan v2.odt, then", "<path>.odt, then"},
      {"/home/ann", "saved ~/My Documents/Projects for later", "saved <path> for later"},
      {"/home/ann", "file:///tmp/notes de cours.md)", "<path>.md)"},
      {"/home/ann", "/a/b then /c/d.txt", "<path> then <path>.txt"},
      {"/home/ann", "/a/b failed, retry", "<path> failed, retry"},
      {"/home/ann", "/a/b is \"x.md\"", "<path> is \"…\""},
      {"/home/ann", "/a/b one two three four five six seven.md", "<path> one two three four five six seven.md"},
      {"/home/ann", "reading /a/b took 12.25 ms, then c.md", "reading <path> took 12.25 ms, then c.md"},
      // e-mail addresses
      {"/home/ann", "mail ann.b+x@example.co.uk, or <Ann@Mail-Host.org>.", "mail <email>, or <<email>>."},
      {"/home/ann", "a@b, x@host, @example.com, ann@exa_mple.c0m", "a@b, x@host, @example.com, ann@exa_mple.c0m"},
      {"/home/ann", "https://ann:pw@example.com/x https://bob@example.com/y", "https://<user>:***@example.com/x https://<email>/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_home_paths(c.in, c.home, logins), c.out) << c.in;
}

TEST(ScrubFramePath, TheFoldersGoAndTheFileNameStays) {
  const std::vector<std::string> logins = {"ann"};
  const ScrubCase cases[] = {
      {"/home/bob", "/media/ann/USB/cours/app.js", "<path>/app.js"},
      {"/home/bob", "/run/media/ann/k/chunk-3f2a.js", "<path>/chunk-3f2a.js"},
      {"/home/bob", "/home/bob/src/main.cpp", "<path>/main.cpp"},
      {"/home/bob", "/_next/static/chunks/a.js", "<path>/a.js"},
      {"/home/bob", "/b.js", "<path>/b.js"},
      {"/home/bob", "C:\\Users\\ann\\src\\a.cpp", "<path>\\a.cpp"},
      {"/home/bob", "/media/ann/My Notes/x.js", "<path>/x.js"},
      {"/home/bob", "file:///media/ann/x.js", "<path>/x.js"},
      {"/home/bob", "webpack-internal:///./src/x.js", "webpack-internal:///./src/x.js"},
      // the file's own name loses what a message would lose of it
      {"/home/bob", "/media/ann", "<path>/<user>"},
      {"/home/bob", "/srv/mail-ann@example.com", "<path>/<email>"},
      // no folder: the text as a message
      {"/home/bob", "app.js", "app.js"},
      {"/home/bob", "<anonymous>", "<anonymous>"},
      {"/home/bob", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_frame_path(c.in, c.home, logins), c.out) << c.in;
}

TEST(ScrubPrivateNames, KeepsTheUsersOwnWordsButNotTheUser) {
  const std::vector<std::string> logins = {"ann"};
  const std::pair<std::string, std::string> cases[] = {
      {"it broke on \"/media/ann/USB stick/cours.md\"", "it broke on \"/media/<user>/USB stick/cours.md\""},
      {"see file:///media/ann/x.pdf, write to ann@example.com", "see <path>.pdf, write to <email>"},
      {"plain words /opt/x.txt stay", "plain words /opt/x.txt stay"},
      {"C:\\Users\\ann\\a.txt", "C:\\Users\\<user>\\a.txt"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(scrub_private_names(in, logins), out) << in;
}

TEST(ScrubHomePaths, ReadsTheLoginNameFromUser) {
  EnvVar user("USER", "zoé-q");
  const std::vector<std::string> names = login_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "zoé-q"), names.end());
  EXPECT_EQ(scrub_home_paths("at (/media/zoé-q/x)", "/home/nobody"), "at (/media/<user>/x)");
}

TEST(ScrubHomePaths, ReadsTheHomeFolderFromTheEnvironment) {
  {
    EnvVar home("HOME", "/home/ann");
    EnvVar profile("USERPROFILE", nullptr);
    EXPECT_EQ(home_folder(), "/home/ann");
    EXPECT_EQ(scrub_home_paths("in /home/ann/a.txt"), "in <path>.txt");
    EXPECT_EQ(replace_home_folder("x /home/ann/a"), "x ~/a");
  }
  {
    EnvVar home("HOME", "/h/\xff");
    EnvVar profile("USERPROFILE", "C:\\Users\\ann");
    EXPECT_EQ(home_folder(), "C:\\Users\\ann");
  }
  {
    EnvVar home("HOME", nullptr);
    EnvVar profile("USERPROFILE", nullptr);
    EXPECT_EQ(home_folder(), "");
    EXPECT_EQ(replace_home_folder("/home/ann"), "/home/ann");
  }
}

TEST(TruncateToChars, CountsCharactersAndCutsOnTheirBoundaries) {
  struct Case {
    std::string in;
    std::size_t limit;
    std::string out;
  };
  const Case cases[] = {
      {"abc", 3, "abc"},     {"abcd", 3, "abc…"}, {"éèà", 3, "éèà"},   {"éèàù", 2, "éè…"},
      {"", 0, ""},           {"a", 0, "…"},       {"😀😀", 1, "😀…"}, {std::string(2000, 'x'), 2000, std::string(2000, 'x')},
      {std::string(2001, 'x'), 2000, std::string(2000, 'x') + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_to_chars(c.in, c.limit), c.out) << c.in.substr(0, 20);
}
