// Low-level JSON text output shared by every writer.
#pragma once

#include <string>
#include <string_view>

namespace quorvane_lib::json {

// Appends `text` as a JSON string: only what JSON requires is escaped
// (", \, and control characters); other bytes go out as they are. Invalid
// UTF-8 becomes U+FFFD so that no invalid text is ever written.
void append_string(std::string& out, std::string_view text);

}  // namespace quorvane_lib::json
