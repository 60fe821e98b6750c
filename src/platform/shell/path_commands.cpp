/*
 * Takes POSIX paths apart and puts them together as plain text, without following links.
 * `path_join` only concatenates and leaves the cleaning to `path_normalize`, which works on the
 * pieces from `split`; the base name and the extension both start from `last_name`.
 */
#include "platform/shell/path_commands.h"

namespace quorvane_lib::platform::shell {

namespace {

// Empty pieces are dropped, so repeated, leading and trailing slashes vanish; the caller must
// remember whether the path was absolute.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// "a/b//" gives "b", and "/" gives an empty name.
std::string_view last_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool path_is_absolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string path_normalize(std::string_view path) {
  bool absolute = path_is_absolute(path);
  std::vector<std::string_view> out;
  for (auto part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." removes the name before it, but not another "..". With nothing left to remove it is
      // kept in a relative path and dropped at the root: "a/../../b" becomes "../b", "/a/../../b"
      // becomes "/b".
      if (!out.empty() && out.back() != "..")
        out.pop_back();
      else if (!absolute)
        out.push_back(part);
      continue;
    }
    out.push_back(part);
  }
  std::string text = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) text += '/';
    text += out[i];
  }
  return text.empty() ? "." : text;
}

// A later absolute part does not start over: "/a" and "/b" give "/a/b". No parts, or only empty
// ones, give ".".
std::string path_join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return path_normalize(joined);
}

std::string path_dirname(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The only slash is the root itself, which must be kept: "/a" has the parent "/", not an empty
  // text.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string path_basename(std::string_view path, std::string_view ext) {
  std::string_view name = last_name(path);
  if (name == "/") return "";
  // The name must be longer than `ext`, so ".txt" with the extension ".txt" stays whole.
  if (!ext.empty() && name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext)
    name.remove_suffix(ext.size());
  return std::string(name);
}

std::string path_extname(std::string_view path) {
  std::string_view name = last_name(path);
  std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".profile" gives none, while "a.tar.gz"
  // gives "gz".
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(name.substr(dot + 1));
}

}  // namespace quorvane_lib::platform::shell
