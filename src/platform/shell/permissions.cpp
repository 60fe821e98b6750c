/*
 * Decides whether a window may call a shell command, by finding the command's rule in a sorted
 * table and matching the window label, and where the rule asks for it the address, against glob
 * patterns. Whatever has no rule is refused.
 */
#include "platform/shell/permissions.h"

#include <algorithm>

namespace quorvane_lib::permissions {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point: linear for one "*", and
  // never recursive whatever the input.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last "*" takes one more character and matching resumes after it. For
      // "a*bc" and "abbc", the star first takes nothing, fails at the second "b", then takes the
      // first "b" and succeeds.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<void> check_shell_command(std::string_view key, std::string_view window, std::optional<std::string_view> url) {
  auto table = shell_command_table();
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const ShellCommandRule& r, std::string_view k) { return r.key < k; });
  std::string refusal = std::string(key) + " not allowed for window `" + std::string(window) + "`";
  // An unknown command and a window outside the rule get the same refusal text.
  if (it == table.end() || it->key != key) return CommandError::shell(refusal);
  bool window_ok = std::any_of(it->windows.begin(), it->windows.end(),
                               [&](std::string_view pattern) { return glob_match(pattern, window); });
  if (!window_ok) return CommandError::shell(refusal);
  if (!it->url_scope.empty()) {
    // A rule with a URL scope also refuses a call that brings no address.
    bool url_ok = url && std::any_of(it->url_scope.begin(), it->url_scope.end(),
                                     [&](std::string_view pattern) { return glob_match(pattern, *url); });
    if (!url_ok) return CommandError::shell(std::string(key) + ": the address is outside the allowed scope");
  }
  return ok();
}

}  // namespace quorvane_lib::permissions
