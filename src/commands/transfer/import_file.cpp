#include "commands/transfer/import_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "core/buffer.h"
#include "core/i18n.h"
#include "json/utf8.h"
#include "vault/paths.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::transfer {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string_view> last_path_component(std::string_view path) {
  const std::vector<std::string_view> parts = vault::path_parts(path);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return parts.back();
}

std::string path_display_name(std::string_view path) {
  auto last = last_path_component(path);
  return last ? json::to_valid_utf8(*last) : std::string();
}

std::string file_stem(std::string_view name) {
  auto last = last_path_component(name);
  if (!last) return {};
  std::string_view stem = *last;
  std::size_t dot = stem.rfind('.');
  if (dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
  return json::to_valid_utf8(stem);
}

std::optional<std::string_view> file_extension(std::string_view name) {
  auto last = last_path_component(name);
  if (!last) return std::nullopt;
  std::size_t dot = last->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return last->substr(dot + 1);
}

std::uint64_t import_size_limit(std::string_view name) {
  auto extension = file_extension(name);
  if (extension && extension->size() == 8 && vault::ascii_lower(*extension) == "quorvane") return kPageFileImportLimit;
  return kMarkdownImportLimit;
}

CommandError import_not_regular_file_error(std::string_view path) {
  return CommandError::invalid(translate("error.import_not_regular_file", {{"file", path_display_name(path)}}));
}

CommandError import_too_large_error(std::string_view file_name, std::uint64_t limit) {
  std::string megabytes = std::to_string(limit / 1048576);
  return CommandError::invalid(translate("error.import_too_large", {{"file", file_name}, {"megabytes", megabytes}}));
}

CommandError header_percent_encoding_error(std::string_view value) {
  return CommandError::invalid(translate("error.header.percent_encoding", {{"value", json::to_valid_utf8(value)}}));
}

Result<int> open_regular_file(const std::string& path, const CommandError& not_regular) {
  // Non-blocking until it is known to be a regular file: a FIFO in its
  // place must not hang the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return CommandError::io_errno(errno);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return CommandError::io_errno(errno);
  if (!S_ISREG(opened.st_mode)) return not_regular;
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return CommandError::io_errno(errno);
  return fd.release();
}

Result<std::string> read_regular_file(const std::string& path, std::uint64_t most, const CommandError& not_regular) {
  auto opened_fd = open_regular_file(path, not_regular);
  if (!opened_fd) return std::move(opened_fd).error();
  Fd fd(*opened_fd);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return CommandError::io_errno(errno);

  auto read_some = [&](char* into, std::size_t want) -> Result<std::size_t> {
    for (;;) {
      ssize_t n = ::read(fd.get(), into, want);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return CommandError::io_errno(errno);
    }
  };
  // The size read before is only a first guess: the file may shrink or grow.
  std::string bytes =
      large_buffer(static_cast<std::size_t>(std::min<std::uint64_t>(most, static_cast<std::uint64_t>(opened.st_size))));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    auto n = read_some(bytes.data() + filled, bytes.size() - filled);
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    filled += *n;
  }
  bytes.resize(filled);
  char chunk[1 << 16];
  while (filled == bytes.size() && bytes.size() < most) {
    auto n = read_some(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, most - bytes.size())));
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    bytes.append(chunk, *n);
    filled = bytes.size();
  }
  return bytes;
}

Result<std::string> read_import_file(std::string_view path, std::uint64_t limit) {
  const std::string name(path);
  struct stat seen {};
  if (::stat(name.c_str(), &seen) != 0) return CommandError::io_errno(errno);
  if (!S_ISREG(seen.st_mode)) return import_not_regular_file_error(path);
  if (static_cast<std::uint64_t>(seen.st_size) > limit) return import_too_large_error(path_display_name(path), limit);
  auto bytes = read_regular_file(name, limit + 1, import_not_regular_file_error(path));
  if (!bytes) return std::move(bytes).error();
  if (bytes->size() > limit) return import_too_large_error(path_display_name(path), limit);
  return bytes;
}

Result<std::string> percent_decode_header(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    if (i + 2 >= value.size()) return header_percent_encoding_error(value);
    int high = hex_digit(value[i + 1]), low = hex_digit(value[i + 2]);
    if (high < 0 || low < 0) return header_percent_encoding_error(value);
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!json::is_valid_utf8(out)) return header_percent_encoding_error(value);
  return out;
}

Result<std::optional<std::string>> read_raw_header(const platform::shell::RawBody& body, std::string_view name) {
  auto it = body.headers.find(std::string(name));
  if (it == body.headers.end()) return std::optional<std::string>();
  for (unsigned char c : it->second) {
    if (c != '\t' && (c < 0x20 || c > 0x7E))
      return CommandError::invalid(translate("error.header.not_ascii", {{"name", name}}));
  }
  auto decoded = percent_decode_header(it->second);
  if (!decoded) return std::move(decoded).error();
  return std::optional<std::string>(std::move(decoded).value());
}

Result<void> read_raw_header_into(const platform::shell::RawBody& body, std::string_view name,
                                  std::optional<std::string>& into) {
  auto value = read_raw_header(body, name);
  if (!value) return std::move(value).error();
  into = std::move(value).value();
  return ok();
}

}  // namespace quorvane_lib::commands::transfer
