// Text scrubbers for everything that leaves the program: log lines and
// reports carry no home folder, no quoted user text and no file names.
// Pure functions; every pass is linear in the text length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_lib::reports {

// HOME, else USERPROFILE, else ""; a value that is not valid UTF-8 is skipped.
// Read afresh on every call.
std::string home_folder();

// Every occurrence of the home folder (when it is at least 2 bytes) becomes "~".
std::string replace_home_folder(std::string_view text);
std::string replace_home_folder(std::string_view text, std::string_view home);

// Home folder, then quoted text ("…" between the quotes), then path-like
// words ("<path>" with their extension); then what those leave of the user:
// file: addresses become "<path>" too, a name with blanks loses its rest
// ("<path>.md" for "~/a/notes de cours.md"), the login name as a path
// component becomes "<user>" and e-mail addresses "<email>".
std::string scrub_home_paths(std::string_view text);
std::string scrub_home_paths(std::string_view text, std::string_view home);
std::string scrub_home_paths(std::string_view text, std::string_view home, const std::vector<std::string>& logins);

// The login names kept out of every text: the password database's name for
// this user, and USER when it differs (valid UTF-8 only).
std::vector<std::string> login_names();

// The lighter treatment for the user's own words (a bug report): only file:
// addresses, the login name as a path component and e-mail addresses go.
std::string scrub_private_names(std::string_view text);
std::string scrub_private_names(std::string_view text, const std::vector<std::string>& logins);

// A stack frame's file name or path: the folders above the file go through
// the passes of scrub_home_paths (usually becoming "<path>"), while the
// file's own name, which symbolication reads, stays after its separator:
// "/media/ann/USB/app.js" becomes "<path>/app.js".
std::string scrub_frame_path(std::string_view path, std::string_view home, const std::vector<std::string>& logins);

// The path test and replacement for one space-separated word. A web address
// keeps its scheme, host and path: a password in its user part becomes "***"
// and its query and fragment become "?…", since feed links carry tokens there.
std::string scrub_path_word(std::string_view word);

// The first `limit` characters and "…" when the text has more than `limit`
// characters (Unicode scalar values); otherwise the text unchanged.
std::string truncate_to_chars(std::string_view text, std::size_t limit);

}  // namespace quorvane_lib::reports
