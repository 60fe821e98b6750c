/*
 * Turns a user-supplied path or header value into checked data or a ready error. The name helpers
 * go through last_path_component, so display names, stems, extensions and the size limit agree on
 * which part of a path counts. read_import_file checks type and size before reading and the length
 * again afterwards. read_raw_header checks the received characters first and decodes the escapes
 * second.
 */
#include "commands/transfer/import_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "core/i18n.h"
#include "core/read_file.h"
#include "json/utf8.h"
#include "vault/paths.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::transfer {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string_view> last_path_component(std::string_view path) {
  const std::vector<std::string_view> parts = vault::path_parts(path);
  // "a/b/" gives "b" and "a/.." gives none. The result is a view, so the characters behind path
  // must outlive it.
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
  // The last dot decides: "notes.tar.gz" becomes "notes.tar".
  if (dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
  return json::to_valid_utf8(stem);
}

std::optional<std::string_view> file_extension(std::string_view name) {
  auto last = last_path_component(name);
  if (!last) return std::nullopt;
  std::size_t dot = last->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // A name ending in a dot, such as "report.", has an empty extension, which callers can tell from
  // having none.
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
  // Whole division: 26214400 / 1048576 gives 25, and a limit between two megabytes is rounded
  // down.
  std::string megabytes = std::to_string(limit / 1048576);
  return CommandError::invalid(translate("error.import_too_large", {{"file", file_name}, {"megabytes", megabytes}}));
}

CommandError header_percent_encoding_error(std::string_view value) {
  return CommandError::invalid(translate("error.header.percent_encoding", {{"value", json::to_valid_utf8(value)}}));
}

Result<std::string> read_import_file(std::string_view path, std::uint64_t limit) {
  const std::string name(path);
  struct stat seen {};
  if (::stat(name.c_str(), &seen) != 0) return CommandError::io_errno(errno);
  if (!S_ISREG(seen.st_mode)) return import_not_regular_file_error(path);
  if (static_cast<std::uint64_t>(seen.st_size) > limit) return import_too_large_error(path_display_name(path), limit);
  // The file can grow after the stat, so one byte more than allowed is requested; receiving it
  // proves the file is too large without reading the rest.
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
    // Both digits must lie inside the value: "%4" has size 2 and fails as 0 + 2 >= 2, while "%41"
    // has size 3 and passes.
    if (i + 2 >= value.size()) return header_percent_encoding_error(value);
    int high = hex_digit(value[i + 1]), low = hex_digit(value[i + 2]);
    if (high < 0 || low < 0) return header_percent_encoding_error(value);
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Checked on the whole result because one character may span several escapes: "%C3%A9" becomes
  // two bytes that are valid only together.
  if (!json::is_valid_utf8(out)) return header_percent_encoding_error(value);
  return out;
}

Result<std::optional<std::string>> read_raw_header(const platform::shell::RawBody& body, std::string_view name) {
  auto it = body.headers.find(std::string(name));
  if (it == body.headers.end()) return std::optional<std::string>();
  // This looks at the value before decoding, so text outside ASCII has to arrive as percent
  // escapes.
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
  // Reached only on success: an error leaves into untouched, while an absent header resets it to
  // none.
  into = std::move(value).value();
  return ok();
}

}  // namespace quorvane_lib::commands::transfer
