// The global rows of the settings table: every key or one, the window-size
// setting and the key the windows read before floating.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "core/result.h"
#include "db/open.h"

namespace quorvane_lib::db {

// Every global row, key -> value.
Result<std::map<std::string, std::string>> read_global_settings(sqlite3* handle);
// The value of one global key; none when absent.
Result<std::optional<std::string>> read_global_setting(sqlite3* handle, std::string_view key);
// UPDATE the global row, then INSERT with a new id when none changed, so a
// row keeps its id across rewrites.
Result<void> write_global_setting(sqlite3* handle, std::string_view key, std::string_view value);

// Both sides from 200 to 32768, else nothing is stored.
Result<void> save_window_size(db::Database& database, std::uint32_t width, std::uint32_t height);
Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> read_window_size(db::Database& database);
// "1280x800" -> 1280 by 800: split at the first "x", blanks trimmed, an
// optional "+", digits only, each side from 200 to 32768.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_window_size(std::string_view text);
Result<bool> read_float_on_tiling_compositor(db::Database& database);

}  // namespace quorvane_lib::db
