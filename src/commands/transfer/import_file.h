// Reading a file the user chose for an import, and the x- headers of the
// raw-body commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::commands::transfer {

// The last component of a path, split on "/" by our own rule: empty parts
// and "." parts are dropped; none when nothing is left or the last part is
// "..". The bytes are returned as they are.
std::optional<std::string_view> last_path_component(std::string_view path);

// The last component as text, invalid UTF-8 replaced; "" when there is none.
std::string path_display_name(std::string_view path);

// The stem of a name's last component: without the part after its last
// dot, unless that dot comes first (".pdf" is its own stem); "" when the
// name has no component.
std::string file_stem(std::string_view name);

// The extension of a name's last component as a path has it: the bytes
// after its last dot; none without a dot or when the only dot comes first.
std::optional<std::string_view> file_extension(std::string_view name);

inline constexpr std::uint64_t kPageFileImportLimit = 1'073'741'824;
inline constexpr std::uint64_t kMarkdownImportLimit = 26'214'400;
// 1 GiB for a page file (extension "quorvane" in any letter case), 25 MiB
// for anything else.
std::uint64_t import_size_limit(std::string_view name);

// error.import_not_regular_file, naming the path's display name.
CommandError import_not_regular_file_error(std::string_view path);
// error.import_too_large, with the limit in whole megabytes.
CommandError import_too_large_error(std::string_view file_name, std::uint64_t limit);
// error.header.percent_encoding, showing the value as received.
CommandError header_percent_encoding_error(std::string_view value);

// The bytes of a regular file of at most `limit` bytes. Anything that is not
// a regular file (a folder, a device, a FIFO) is refused without blocking,
// and never more than limit + 1 bytes are read.
Result<std::string> read_import_file(std::string_view path, std::uint64_t limit);

// "%" and two hexadecimal digits stand for one byte; the result must be
// UTF-8. "+" stays "+".
Result<std::string> percent_decode_header(std::string_view value);

// The header `name` (lower case) of a raw body: none when absent; visible
// ASCII and tabs only, then percent-decoded.
Result<std::optional<std::string>> read_raw_header(const platform::shell::RawBody& body, std::string_view name);
// read_raw_header into `into`.
Result<void> read_raw_header_into(const platform::shell::RawBody& body, std::string_view name,
                                  std::optional<std::string>& into);

}  // namespace quorvane_lib::commands::transfer
