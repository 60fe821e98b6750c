/*
 * Formats log entries and writes them to stderr and, once open_program_log has run, to a file with
 * one backup. write_log_line builds the complete line before it takes the lock, so append_locked
 * has only system calls left to make. The state pointer is published once and stays; the file
 * descriptor is mirrored in an atomic that rotation has to keep in step for readers that cannot
 * lock. Debug lines pass an environment filter before anything is formatted. Reading back joins
 * both files and returns a bounded tail.
 */
#include "diagnostics/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "core/i18n.h"
#include "core/ids.h"
#include "core/poison.h"
#include "core/read_file.h"
#include "diagnostics/fault.h"
#include "json/utf8.h"
#include "reports/report_warning.h"
#include "reports/scrub.h"

namespace quorvane_lib::diagnostics {

namespace {

// Counted in characters, while the two limits below are in bytes.
constexpr std::size_t kMessageChars = 2000;
constexpr off_t kRotateAt = 2 * 1024 * 1024;
constexpr std::size_t kTailBytes = 50000;
constexpr std::string_view kContinuation = "\n    ";

struct ProgramLog {
  std::filesystem::path folder;
  // Built up front, so that rotating under the lock allocates nothing.
  std::string log_path;
  std::string backup_path;
  // -1 while no file is open; append_locked then does nothing, and entries reach stderr only.
  int fd = -1;
};

// Set once and never freed: threads may still log while the process exits.
std::atomic<Poisonable<ProgramLog>*> g_program_log{nullptr};

// Read by the fatal-signal handler, which may not lock.
std::atomic<int> g_log_fd{-1};
// A signal handler may interrupt the thread that holds a lock, so an atomic with a hidden lock
// could hang it.
static_assert(std::atomic<int>::is_always_lock_free);

int open_log_file(const char* path) noexcept {
  // With O_APPEND every write lands at the current end, also when the signal handler writes
  // through the same descriptor. O_CLOEXEC keeps the file out of programs started by exec.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    // Started with a standard stream closed: keep the file off that number,
    // or the stderr copy of every line would land in the file too.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    // If no higher number could be had, this is -1, which callers see as a failed open.
    fd = moved;
  }
  return fd;
}

void write_all(int fd, std::string_view data) noexcept {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    // An interrupted write is retried and a partial one continued; on other errors the rest is
    // dropped, as there is nowhere to report it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The file part of an entry; runs under the log's lock and only makes
// system calls, so nothing here can throw.
void append_locked(ProgramLog& log, std::string_view line) noexcept {
  if (log.fd < 0) return;
  struct stat st;
  // The size is tested before writing, so the file can pass 2 MiB by its last entry. The rename
  // replaces an older backup. If the rename fails, the same file is opened again and the next
  // entry tries once more.
  if (::fstat(log.fd, &st) == 0 && st.st_size >= kRotateAt) {
    // Withdrawn before the close, so that a signal handler loading it from here on gets -1 and not
    // a number the system may have given to another file.
    g_log_fd.exchange(-1);
    ::close(log.fd);
    log.fd = -1;
    ::rename(log.log_path.c_str(), log.backup_path.c_str());
    // If this open fails, fd stays -1 and no later entry tries again.
    log.fd = open_log_file(log.log_path.c_str());
    g_log_fd.exchange(log.fd);
  }
  if (log.fd >= 0) write_all(log.fd, line);
}

// Appends `text` with every LF, lone CR and CRLF turned into a line feed and
// the continuation indent, so a message cannot forge a line of its own.
void append_with_continuations(std::string& out, std::string_view text) {
  // Everything before copied is already in out. For "a\r\nb" the CR at 1 adds "a" and one indent,
  // i steps over the LF, and copied becomes 3, so the pair gives one break, not two.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\n' && c != '\r') continue;
    out.append(text.substr(copied, i - copied));
    out.append(kContinuation);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    copied = i + 1;
  }
  out.append(text.substr(copied));
}

std::string valid_utf8(std::string_view text) {
  return json::is_valid_utf8(text) ? std::string(text) : json::to_valid_utf8(text);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Needs n to be the length of a valid sequence at pos, 1 to 4. The bytes E2 80 A8 give 0x2000 + 0
// + 0x28 = 0x2028.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t n) {
  auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[pos + i])); };
  switch (n) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Unicode White_Space removed at both ends.
std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    std::size_t n = json::utf8_sequence_length(s, 0);
    if (n == 0 || !is_white_space(decode_at(s, 0, n))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Walks back over at most three continuation bytes to the start of the last character. With
    // "x" followed by C2 A0, start goes from 2 to 1 and the length 2 reaches the end exactly, so
    // the no-break space is removed. A sequence that does not end at the end of the text stops the
    // trimming.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t n = json::utf8_sequence_length(s, start);
    if (n != s.size() - start || !is_white_space(decode_at(s, start, n))) break;
    s.remove_suffix(n);
  }
  return s;
}

// A bare level applies to every target, "name=level" only to the one named. For the target "db"
// the names "db", "quorvane::db" and "quorvane" match; spaces around name and level don't matter.
bool directive_enables(std::string_view directive, std::string_view target) {
  std::size_t eq = directive.find('=');
  if (eq == std::string_view::npos) return is_debug_level(directive);
  if (!is_debug_level(directive.substr(eq + 1))) return false;
  std::string_view name = trim(directive.substr(0, eq));
  if (name == "quorvane" || name == target) return true;
  constexpr std::string_view prefix = "quorvane::";
  return name.size() == prefix.size() + target.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(prefix.size()) == target;
}

// The environment is read at the first debug line only, so later changes to it have no effect.
const std::optional<std::string>& log_filter() {
  static std::once_flag once;
  static std::optional<std::string> filter;
  std::call_once(once, [] { filter = read_log_filter(); });
  return filter;
}


}  // namespace

// Padded to five characters so that the targets line up in the file.
std::string_view level_word(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO ";
    case LogLevel::Warn: return "WARN ";
    case LogLevel::Error: return "ERROR";
  }
  return "ERROR";
}

// Letter case is ignored for ASCII, but nothing is trimmed: "WARN" is accepted, " warn" and
// "warning" are not.
std::optional<LogLevel> parse_log_level(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "debug") return LogLevel::Debug;
  if (lower == "info") return LogLevel::Info;
  if (lower == "warn") return LogLevel::Warn;
  if (lower == "error") return LogLevel::Error;
  return std::nullopt;
}

std::string format_log_time(std::int64_t unix_millis) { return format_utc_millis(unix_millis); }

// Repairs, cuts, scrubs and then indents, in that order. The limit applies to the message before
// scrubbing and indenting, so the finished line may be longer. A warning from "glib" reads as the
// time, then "WARN  glib: " and the text.
std::string format_log_line(LogLevel level, std::string_view target, std::string_view message,
                            std::int64_t unix_millis) {
  // Repaired before the cut: one stray byte would make the whole file
  // unreadable for read_recent_log.
  std::string repaired, cut;
  if (!json::is_valid_utf8(message)) {
    repaired = json::to_valid_utf8(message);
    // message is only a view, so repaired and cut are declared outside the branches to keep its
    // bytes alive until the scrub.
    message = repaired;
  }
  if (message.size() > kMessageChars) {  // fewer bytes cannot be more characters
    cut = reports::truncate_to_chars(message, kMessageChars);
    message = cut;
  }
  std::string scrubbed = reports::scrub_home_paths(message);
  std::string line = format_log_time(unix_millis);
  // Sixteen covers the level word, spaces, colon and line end, 10 bytes; the eighth is a guess for
  // indents, and the string grows if it falls short.
  line.reserve(line.size() + 16 + target.size() + scrubbed.size() + scrubbed.size() / 8);
  line.push_back(' ');
  line.append(level_word(level));
  line.push_back(' ');
  // The target sits in the line's head, so its line breaks become spaces and not continuations.
  for (char c : valid_utf8(target)) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.append(": ");
  append_with_continuations(line, scrubbed);
  line.push_back('\n');
  return line;
}

void write_log_line(LogLevel level, std::string_view target, std::string_view message) noexcept {
  try {
    std::string line = format_log_line(level, target, message, now_millis());
    // Done before the lock and without it, so the entry reaches stderr even if the file's lock is
    // broken.
    write_all(STDERR_FILENO, line);
    // Acquire pairs with the exchange in open_program_log, so the state is seen fully built.
    Poisonable<ProgramLog>* state = g_program_log.load(std::memory_order_acquire);
    if (state == nullptr) return;
    if (auto log = state->lock()) append_locked(**log, line);
  } catch (...) {
    // Out of memory or a broken lock: the entry is lost, the caller goes on.
  }
}

void log_backend_info(std::string_view message) noexcept { write_log_line(LogLevel::Info, "backend", message); }

void log_backend_warning(std::string_view message) noexcept {
  write_log_line(LogLevel::Warn, "backend", message);
  reports::report_warning("backend", LogLevel::Warn, message);
}

void log_debug_line(std::string_view target, std::string_view message) noexcept {
  try {
    const std::optional<std::string>& filter = log_filter();
    // Tested before any formatting, so a disabled debug line costs little.
    if (!debug_enabled_for(target, filter ? std::optional<std::string_view>(*filter) : std::nullopt)) return;
  } catch (...) {
    return;
  }
  write_log_line(LogLevel::Debug, target, message);
}

bool is_debug_level(std::string_view text) {
  std::string_view t = trim(text);
  // Both accepted words have five letters, so other lengths are refused without a copy.
  if (t.size() != 5) return false;
  std::string lower(t);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "debug" || lower == "trace";
}

// One matching directive is enough, and a later one cannot switch it off again. With
// "info,db=debug", "info" enables nothing and the second part enables "db" alone. No filter means
// no debug lines.
bool debug_enabled_for(std::string_view target, std::optional<std::string_view> filter) {
  if (!filter) return false;
  std::string_view rest = *filter;
  while (true) {
    std::size_t comma = rest.find(',');
    if (directive_enables(rest.substr(0, comma), target)) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

std::optional<std::string> read_log_filter() {
  const char* value = std::getenv("QUORVANE_LOG");
  // A value that is not valid UTF-8 counts as unset. The text is copied because a later change of
  // the environment may overwrite it.
  if (value == nullptr || !json::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

int published_log_descriptor() noexcept { return g_log_fd.load(); }

// The first call that publishes wins; a later one closes its own file and leaves the first log in
// use.
void open_program_log(const std::filesystem::path& app_folder) noexcept {
  try {
    std::filesystem::path folder = app_folder / "logs";
    std::error_code ec;
    // A failure is not reported here. The open below then fails too, and the state is still
    // published with fd -1, so log_folder_path still answers.
    std::filesystem::create_directories(folder, ec);
    ProgramLog log{folder, (folder / "quorvane.log").string(), (folder / "quorvane.log.1").string(), -1};
    log.fd = open_log_file(log.log_path.c_str());
    auto* state = new Poisonable<ProgramLog>(std::move(log));
    {
      // Published under the new state's lock, so a rotation on another
      // thread cannot publish its descriptor before this one.
      auto guard = state->lock_ignoring_poison();
      Poisonable<ProgramLog>* expected = nullptr;
      if (g_program_log.compare_exchange_strong(expected, state, std::memory_order_acq_rel)) {
        g_log_fd.exchange(guard->fd);
        // The global pointer owns the state now; null makes the delete below do nothing.
        state = nullptr;
      } else if (guard->fd >= 0) {
        ::close(guard->fd);
      }
    }
    // Comes after the inner block because the guard must release its lock before the object
    // holding that lock goes away.
    delete state;
  } catch (...) {
    // The log stays on stderr only.
  }
  install_panic_log_hook();
}

Result<std::filesystem::path> log_folder_path() {
  Poisonable<ProgramLog>* state = g_program_log.load(std::memory_order_acquire);
  if (state != nullptr) {
    std::optional<std::filesystem::path> folder;
    if (auto log = state->lock()) {
      try {
        // The path is copied while the lock is held, and a failed copy is caught here so that no
        // exception unwinds through the guard. The caller then gets the same error as for a log
        // that is not open.
        folder = (*log)->folder;
      } catch (...) {
      }
    }
    if (folder) return std::move(*folder);
  }
  return CommandError::invalid("the log is not open");
}

Result<std::string> read_recent_log_tail() {
  Result<std::filesystem::path> folder = log_folder_path();
  if (!folder) return std::move(folder).error();
  std::string text;
  // The backup comes first, so the joined text runs from older to newer entries.
  for (const char* name : {"quorvane.log.1", "quorvane.log"}) {
    std::optional<std::string> data = read_whole_file(*folder / name);
    // A file that is missing or holds invalid UTF-8 is left out whole, and the other is still
    // returned.
    if (data && json::is_valid_utf8(*data)) text.append(*data);
  }
  if (text.size() <= kTailBytes) return text;
  // For 120000 bytes the search starts at 70000 and the result begins after the first line feed
  // found, so no half line leads it and it stays below 50000 bytes.
  std::size_t feed = text.find('\n', text.size() - kTailBytes);
  // No line feed in the tail means there is no line start to begin from, so the result is empty.
  if (feed == std::string::npos) return std::string();
  return text.substr(feed + 1);
}

Result<std::string> read_recent_log() { return read_recent_log_tail(); }

CommandError error_from_display_text(std::string_view text) { return CommandError::invalid(std::string(text)); }

#ifdef QUORVANE_TEST_HOOKS
void poison_program_log_for_test() {
  Poisonable<ProgramLog>* state = g_program_log.load(std::memory_order_acquire);
  if (state == nullptr) return;
  try {
    auto guard = state->lock();
    // Thrown with the guard alive, since unwinding through it is what leaves the lock poisoned; a
    // plain return would only release it.
    throw std::runtime_error("fault while the log is held");
  } catch (const std::runtime_error&) {
  }
}
#endif

}  // namespace quorvane_lib::diagnostics
