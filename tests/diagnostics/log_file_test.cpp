// The program log's file: each case runs in a child process of its own,
// since the log is opened once per process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/diagnostics/log_commands.h"
#include "diagnostics/fault.h"
#include "diagnostics/log.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

using namespace quorvane_lib;
using namespace quorvane_lib::diagnostics;
using qvtest::read_file;
using qvtest::run_in_child;
using qvtest::write_file;

namespace {

// Two mebibytes: 2 * 1024 * 1024 bytes.
constexpr std::size_t kRotateAt = 2097152;

// Level words are padded to five characters, so the target starts in the same column on every
// line.
const std::regex kEntry(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (DEBUG|INFO |WARN |ERROR) [^:]+: .*$)");
const std::regex kContinuation(R"(^    .*$)");

// The line feeds are dropped, and one at the very end adds no empty line: "a\nb\n" gives two
// lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Accepts an empty text; otherwise the text must end in a line feed and each line must be an entry
// or a continuation. Stops at the first bad line, so a broken log gives one failure and not
// thousands.
void expect_well_formed(const std::string& text, const std::string& what) {
  if (text.empty()) return;
  EXPECT_EQ(text.back(), '\n') << what;
  auto lines = lines_of(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A continuation needs an entry above it, so a file that begins with one was cut in the middle
    // of a message.
    bool ok = std::regex_match(lines[i], kEntry) || (i > 0 && std::regex_match(lines[i], kContinuation));
    EXPECT_TRUE(ok) << what << " line " << i << ": " << lines[i].substr(0, 120);
    if (!ok) return;
  }
}

// Pattern-shaped filler of exactly `bytes` bytes.
std::string filler(std::size_t bytes) {
  const std::string head = "2026-05-01T08:05:09.042Z INFO  backend: ";
  std::string out;
  while (out.size() < bytes) {
    std::size_t left = bytes - out.size();
    // With a 40-byte head a full line takes 191 bytes and is written only while more than 240 are
    // left, so at least 50 remain for the last line, which then takes exactly what is left: from
    // 241, one full line leaves 50, and the last body is 50 - 40 - 1 = 9 letters.
    std::size_t body = left > head.size() + 200 ? 150 : left - head.size() - 1;
    if (left < head.size() + 2) {  // too short for a line: widen the previous one
      out.insert(out.size() - 1, std::string(left, 'f'));
      break;
    }
    out += head + std::string(body, 'f') + "\n";
  }
  return out;
}

// The members are initialised from one another, so their order matters: tmp has to be first. Only
// the temporary folder exists at the start; app and logs are left for the log or the test to
// create.
struct Dirs {
  qvtest::TempDir tmp;
  std::filesystem::path app = tmp.path() / "app";
  std::filesystem::path logs = app / "logs";
  std::string log = (logs / "quorvane.log").string();
  std::string backup = (logs / "quorvane.log.1").string();
  std::string err = (tmp.path() / "stderr").string();
};

}  // namespace

TEST(ProgramLog, EveryLineGoesToTheFileAndIdenticallyToStderr) {
  run_in_child([] {
    Dirs d;
    std::string home = (d.tmp.path() / "home/u").string();
    ::setenv("HOME", home.c_str(), 1);
    qvtest::redirect_stderr(d.err);
    open_program_log(d.app);
    write_log_line(LogLevel::Info, "backend", "started");
    write_log_line(LogLevel::Warn, "backend", "cannot read " + home + "/Notes/plan.pdf, again");
    // A lone line feed, a lone carriage return and the pair of both each count as one break, so
    // this makes three continuation lines and no empty one.
    write_log_line(LogLevel::Error, "panic", "one\ntwo\rthree\r\nfour");
    // 2000 characters is the longest message kept whole. The next call has one more and loses it
    // to an ellipsis.
    write_log_line(LogLevel::Debug, "tablet", std::string(2000, 'w'));
    write_log_line(LogLevel::Info, "backend", std::string(2001, 'c'));
    log_backend_info("info line");
    log_backend_warning("warning line in " + home);
    std::string file = read_file(d.log);
    // Byte for byte, so both outputs must carry the same time stamps: a line is formatted once,
    // not once per output.
    EXPECT_EQ(file, read_file(d.err));
    expect_well_formed(file, "log");
    EXPECT_EQ(file.find(home), std::string::npos);
    // The whole path is hidden, file name included, and just the extension and the comma after it
    // survive. The bare home folder further down becomes a tilde instead.
    EXPECT_NE(file.find("WARN  backend: cannot read <path>.pdf, again\n"), std::string::npos);
    EXPECT_NE(file.find("ERROR panic: one\n    two\n    three\n    four\n"), std::string::npos);
    EXPECT_NE(file.find("DEBUG tablet: " + std::string(2000, 'w') + "\n"), std::string::npos);
    EXPECT_NE(file.find("INFO  backend: " + std::string(2000, 'c') + "…\n"), std::string::npos);
    EXPECT_NE(file.find("INFO  backend: info line\n"), std::string::npos);
    EXPECT_NE(file.find("WARN  backend: warning line in ~\n"), std::string::npos);
  });
}

// Writing works from the start, but anything that needs the file or its folder reports an error
// until the log is opened.
TEST(ProgramLog, BeforeItIsOpenedLinesGoToStderrOnly) {
  run_in_child([] {
    Dirs d;
    qvtest::redirect_stderr(d.err);
    write_log_line(LogLevel::Info, "backend", "early");
    EXPECT_NE(read_file(d.err).find("INFO  backend: early\n"), std::string::npos);
    EXPECT_EQ(published_log_descriptor(), -1);
    // An error, not an empty text: callers can tell an unopened log from one with nothing in it.
    auto tail = read_recent_log();
    ASSERT_FALSE(tail);
    EXPECT_EQ(tail.error(), CommandError::invalid("the log is not open"));
    auto opened = commands::diagnostics::open_log_folder_in_opener();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), CommandError::invalid("the log is not open"));
    EXPECT_FALSE(log_folder_path());
  });
}

TEST(ProgramLog, PublishesAnAppendOnlyCloseOnExecDescriptor) {
  run_in_child([] {
    Dirs d;
    open_program_log(d.app);
    int fd = published_log_descriptor();
    ASSERT_GE(fd, 0);
    // Programs started with exec must not inherit the log. This flag belongs to the descriptor
    // (F_GETFD), while append mode below belongs to the open file (F_GETFL).
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // In append mode the kernel places each write at the current end of the file.
    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_APPEND);
    struct stat by_fd, by_path;
    ASSERT_EQ(::fstat(fd, &by_fd), 0);
    ASSERT_EQ(::stat(d.log.c_str(), &by_path), 0);
    // The same inode means that the descriptor and the path name the same file.
    EXPECT_EQ(by_fd.st_ino, by_path.st_ino);
    // A second open keeps the first log.
    qvtest::TempDir other;
    open_program_log(other.path());
    EXPECT_EQ(published_log_descriptor(), fd);
    EXPECT_EQ(log_folder_path().value(), d.logs);
    log_backend_info("after the second open");
    EXPECT_NE(read_file(d.log).find("after the second open"), std::string::npos);
    EXPECT_EQ(read_file((other.path() / "logs/quorvane.log").string()), "");
  });
}

TEST(ProgramLog, AFolderThatCannotBeMadeLeavesStderrOnly) {
  run_in_child([] {
    Dirs d;
    // With a regular file at the app path, no logs folder can be created below it.
    write_file(d.app.string(), "a file, not a folder");
    qvtest::redirect_stderr(d.err);
    open_program_log(d.app);
    EXPECT_EQ(published_log_descriptor(), -1);
    log_backend_info("still on stderr");
    EXPECT_NE(read_file(d.err).find("still on stderr"), std::string::npos);
    // Here the log was opened, only without a file, so the reader succeeds with nothing to show.
    // Before opening, the same call is an error.
    EXPECT_EQ(read_recent_log().value(), "");
  });
}

TEST(ProgramLog, RotatesOnceTheFileHasReachedTwoMebibytes) {
  // One byte below the limit, exactly at it and well above: reaching the limit is enough to
  // rotate.
  for (std::size_t size : {kRotateAt - 1, kRotateAt, kRotateAt + 5000}) {
    SCOPED_TRACE(size);
    run_in_child([size] {
      Dirs d;
      std::filesystem::create_directories(d.logs);
      std::string old = filler(size);
      ASSERT_EQ(old.size(), size);
      write_file(d.log, old);
      // Shows that only one backup is kept: a rotation replaces this text, and without one it
      // stays.
      write_file(d.backup, "older backup\n");
      // The old file is in place before the log opens. The checks come after the first new line,
      // so they do not depend on whether opening or writing does the rotation.
      open_program_log(d.app);
      log_backend_info("the new line");
      std::string log = read_file(d.log);
      std::string backup = read_file(d.backup);
      if (size < kRotateAt) {
        EXPECT_EQ(backup, "older backup\n");
        EXPECT_EQ(log.substr(0, size), old);
        EXPECT_EQ(lines_of(log.substr(size)).size(), 1u);
      } else {
        EXPECT_EQ(backup, old);
        EXPECT_EQ(lines_of(log).size(), 1u);
        EXPECT_NE(log.find("INFO  backend: the new line\n"), std::string::npos);
        struct stat by_fd, by_path;
        ASSERT_EQ(::fstat(published_log_descriptor(), &by_fd), 0);
        ASSERT_EQ(::stat(d.log.c_str(), &by_path), 0);
        // After a rename the old descriptor would still point at the backup, so the published one
        // has to follow to the new file.
        EXPECT_EQ(by_fd.st_ino, by_path.st_ino);
      }
    });
  }
}

TEST(ProgramLog, EightThreadsWriteWholeLinesAcrossARotation) {
  run_in_child([] {
    Dirs d;
    std::filesystem::create_directories(d.logs);
    // Leaves room for 20,000 bytes. The threads write 3200 entries of 118 to 136 bytes, roughly
    // 380,000 to 435,000 in all, so the limit is crossed, but only once; a second rotation would
    // push entries out of the backup.
    write_file(d.log, filler(kRotateAt - 20000));
    qvtest::redirect_stderr(d.err);
    open_program_log(d.app);
    constexpr int kThreads = 8, kEach = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        // Every seventh entry has a second line. The rotation must not fall between the two, or
        // the new file would begin with a continuation and fail the format check.
        for (int i = 0; i < kEach; ++i)
          write_log_line(LogLevel::Info, "backend",
                         "thread " + std::to_string(t) + " entry " + std::to_string(i) + " " + std::string(60, 'p') +
                             (i % 7 == 0 ? "\nsecond part" : ""));
      });
    for (auto& th : threads) th.join();
    std::string log = read_file(d.log), backup = read_file(d.backup);
    ASSERT_FALSE(backup.empty());
    expect_well_formed(backup, "backup");
    expect_well_formed(log, "log");
    std::set<std::string> seen;
    for (const std::string* text : {&backup, &log})
      for (const auto& line : lines_of(*text)) {
        // Cutting off the time stamp leaves the thread and entry number as the identity of a line,
        // so an insert that finds it already there means an entry was written twice.
        auto at = line.find("backend: thread ");
        if (at != std::string::npos) {
          EXPECT_TRUE(seen.insert(line.substr(at)).second) << line;
        }
      }
    // With duplicates ruled out above, 8 * 400 = 3200 different entries means that none was lost.
    EXPECT_EQ(seen.size(), std::size_t(kThreads * kEach));
  });
}

TEST(RecentLog, KeepsTheEndOfBothFilesFromALineStart) {
  run_in_child([] {
    Dirs d;
    // The log stays open while the files are deleted and replaced below, so the reader has to go
    // by path and not by the open descriptor.
    open_program_log(d.app);
    struct Case {
      const char* name;
      std::optional<std::string> backup, log;
      std::string expected;
    };
    // 59,999 bytes in all: 9998 + 2 + 4 + 10 + 49,985. The last 50,000 start at the second half of
    // the accented letter, and the rest of that broken line is dropped up to its line feed.
    std::string cut_in_char = std::string(9998, 'x') + "é" + "abc\n" + "tail line\n" + std::string(49985, 'y');
    // The limit counts backup and log together: 20,000 + 30,000 bytes just fit and stay whole even
    // without a line feed. In the next case the cut falls right behind a line feed, yet nothing is
    // kept, because only a line feed inside the last 50,000 bytes marks a line start. A file that
    // is not valid UTF-8 is left out entirely and the other one is still shown.
    const Case cases[] = {
        {"no files", std::nullopt, std::nullopt, ""},
        {"backup first", std::string(9, 'b') + "\n", std::string(19, 'c') + "\n",
         std::string(9, 'b') + "\n" + std::string(19, 'c') + "\n"},
        {"exactly 50,000 bytes", std::string(20000, 'b'), std::string(30000, 'c'),
         std::string(20000, 'b') + std::string(30000, 'c')},
        {"no line feed in the last 50,000", std::nullopt, std::string(9999, 'a') + "\n" + std::string(50000, 'b'), ""},
        {"cut inside a character", std::nullopt, cut_in_char, "tail line\n" + std::string(49985, 'y')},
        {"non-UTF-8 backup", std::string("bad \xff\xfe\n"), std::string("good\n"), "good\n"},
        {"non-UTF-8 log", std::string("old\n"), std::string("bad \xc3\n"), "old\n"},
    };
    ASSERT_EQ(cut_in_char.size() - 50000, 9999u);  // the second byte of "é"
    for (const auto& c : cases) {
      // Clears what the previous case wrote, since an absent file is a case of its own.
      std::filesystem::remove(d.backup);
      std::filesystem::remove(d.log);
      if (c.backup) write_file(d.backup, *c.backup);
      if (c.log) write_file(d.log, *c.log);
      auto tail = read_recent_log();
      ASSERT_TRUE(tail) << c.name;
      EXPECT_EQ(*tail, c.expected) << c.name;
    }
  });
}

TEST(LogFilter, DebugLinesOnlyForEnabledTargets) {
  run_in_child([] {
    Dirs d;
    ::setenv("QUORVANE_LOG", "quorvane::tablet=debug", 1);
    open_program_log(d.app);
    log_debug_line("tablet", "pen down");
    log_debug_line("backend", "not enabled");
    ::setenv("QUORVANE_LOG", "quorvane=debug", 1);  // read once: no effect now
    log_debug_line("backend", "still not enabled");
    std::string log = read_file(d.log);
    EXPECT_NE(log.find("DEBUG tablet: pen down\n"), std::string::npos);
    // Both refused messages contain this word, so one search covers them.
    EXPECT_EQ(log.find("enabled"), std::string::npos);
  });
}

TEST(Fault, EscapedExceptionsAreLoggedAsPanicWithTheirSource) {
  run_in_child([] {
    Dirs d;
    open_program_log(d.app);
    int line = 0;
    try {
      // Holds the number of the line right below, so the two must stay next to each other.
      line = __LINE__ + 1;
      raise_internal_fault("the stroke list is out of order\nat index 4");
    } catch (...) {
      // The exception has to be picked up inside the handler; after it, current_exception() would
      // return null.
      log_escaped_exception(std::current_exception());
    }
    try {
      // A standard exception carries no source position, so the checks below ask for the file name
      // but not for a line.
      throw std::runtime_error("plain failure");
    } catch (...) {
      log_escaped_exception(std::current_exception());
    }
    log_panic("hook message", std::source_location::current());
    std::string log = read_file(d.log);
    expect_well_formed(log, "log");
    // The colon after the number keeps a line such as 51 from matching 517.
    EXPECT_NE(log.find("ERROR panic: internal fault at tests/diagnostics/log_file_test.cpp:" + std::to_string(line) +
                       ":"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(": the stroke list is out of order\n    at index 4\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR panic: uncaught exception in tests/diagnostics/log_file_test.cpp:"), std::string::npos)
        << log;
    EXPECT_NE(log.find(": plain failure\n"), std::string::npos);
    EXPECT_NE(log.find(": hook message\n"), std::string::npos);
  });
}

// Forks by itself because here the child is meant to die from a signal. The folders are made
// before the fork, so the parent can read what the child left behind.
TEST(Fault, TerminateLogsThenRunsThePreviousHandler) {
  Dirs d;
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(stdout);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    qvtest::redirect_stderr(d.err);
    open_program_log(d.app);
    // An exception that leaves a thread's function calls std::terminate, whereas gtest could catch
    // one thrown in the test body. Should the process survive, it exits with 0 and the signal
    // check fails.
    std::thread([] { throw std::runtime_error("kaboom"); }).join();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  EXPECT_NE(read_file(d.log).find("ERROR panic: terminate: uncaught exception: kaboom\n"), std::string::npos)
      << read_file(d.log);
  // The default handler still ran.
  EXPECT_NE(read_file(d.err).find("terminate called after throwing an instance of 'std::runtime_error'"),
            std::string::npos)
      << read_file(d.err);
}

TEST(ProgramLog, APoisonedLogIsNoLogAtAll) {
  run_in_child([] {
    Dirs d;
    qvtest::redirect_stderr(d.err);
    open_program_log(d.app);
    log_backend_info("before the fault");
    // From here on the log acts as if it had never been opened: lines still reach stderr, the file
    // stays as it was and the readers give the same error as before opening.
    poison_program_log_for_test();
    log_backend_info("after the fault");
    EXPECT_NE(read_file(d.err).find("INFO  backend: after the fault\n"), std::string::npos);
    EXPECT_EQ(read_file(d.log).find("after the fault"), std::string::npos);
    EXPECT_EQ(log_folder_path().error(), CommandError::invalid("the log is not open"));
    EXPECT_EQ(read_recent_log().error(), CommandError::invalid("the log is not open"));
  });
}

// Names match in any letter case but only in full: "warning" is no other spelling of "warn".
TEST(ProgramLog, LevelNamesOfTheTestCommands) {
  EXPECT_EQ(parse_log_level("warn"), LogLevel::Warn);
  EXPECT_EQ(parse_log_level("ERROR"), LogLevel::Error);
  EXPECT_EQ(parse_log_level("Debug"), LogLevel::Debug);
  EXPECT_EQ(parse_log_level("info"), LogLevel::Info);
  EXPECT_EQ(parse_log_level("warning"), std::nullopt);
  EXPECT_EQ(parse_log_level(""), std::nullopt);
}

TEST(ProgramLog, AClosedStderrNeverSharesItsNumberWithTheFile) {
  run_in_child([] {
    Dirs d;
    // Keeps the real stderr so that it can be put back. Once number 2 is free, the next file
    // opened would get it, being the lowest one available.
    int saved = ::dup(STDERR_FILENO);
    ::close(STDERR_FILENO);
    open_program_log(d.app);
    int fd = published_log_descriptor();
    log_backend_info("one line");
    ::dup2(saved, STDERR_FILENO);
    EXPECT_GT(fd, STDERR_FILENO);
    // A plain dup() does not carry this flag over, so a descriptor moved to a higher number needs
    // it set again.
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // If the file had number 2, the copy meant for stderr would land in it as well and make two
    // lines.
    EXPECT_EQ(lines_of(read_file(d.log)).size(), 1u);
  });
}

// Opening a FIFO for reading blocks until someone opens it for writing. Nobody does here, so a
// reader that treated it as a file would hang.
TEST(RecentLog, AFifoInPlaceOfTheBackupIsSkipped) {
  run_in_child([] {
    Dirs d;
    open_program_log(d.app);
    log_backend_info("current");
    ASSERT_EQ(::mkfifo(d.backup.c_str(), 0600), 0);
    auto tail = read_recent_log();
    ASSERT_TRUE(tail);
    EXPECT_NE(tail->find("INFO  backend: current\n"), std::string::npos);
  });
}
