// Which of the shell's own commands ("plugin:<plugin>|<command>") a window
// may call. The table is generated from the permission definitions and the
// program's capability when the program is built.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::permissions {

struct ShellCommandRule {
  std::string_view key;
  std::span<const std::string_view> windows;    // label glob patterns
  std::span<const std::string_view> url_scope;  // empty: no address check
};

// Every allowed key, in byte order.
std::span<const ShellCommandRule> shell_command_table();

// Glob match where "*" stands for any run of characters (also none).
bool glob_match(std::string_view pattern, std::string_view text);

// Succeeds when `window` may call `key`; for a rule with a URL scope `url`
// must match one of its patterns. The refusal is a Shell error.
Result<void> check_shell_command(std::string_view key, std::string_view window,
                                 std::optional<std::string_view> url = std::nullopt);

}  // namespace quorvane_lib::permissions
