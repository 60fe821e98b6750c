// Text scrubbers for everything that leaves the program: log lines and
// reports carry no home folder, no quoted user text and no file names.
// Pure functions; every pass is linear in the text length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane_lib::reports {

// HOME, else USERPROFILE, else ""; a value that is not valid UTF-8 is skipped.
// Read afresh on every call.
std::string home_folder();

// Every occurrence of the home folder (when it is at least 2 bytes) becomes "~".
std::string replace_home_folder(std::string_view text);
std::string replace_home_folder(std::string_view text, std::string_view home);

// Home folder, then quoted text ("…" between the quotes), then path-like
// words ("<path>" with their extension).
std::string scrub_home_paths(std::string_view text);
std::string scrub_home_paths(std::string_view text, std::string_view home);

// The path test and replacement for one space-separated word. A web address
// stays as it is, except that a password in its user part becomes "***".
std::string scrub_path_word(std::string_view word);

// The first `limit` characters and "…" when the text has more than `limit`
// characters (Unicode scalar values); otherwise the text unchanged.
std::string truncate_to_chars(std::string_view text, std::size_t limit);

}  // namespace quorvane_lib::reports
