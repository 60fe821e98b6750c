#include "reports/scrub.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "json/utf8.h"

namespace quorvane_lib::reports {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …

bool is_trailer(char c) { return c == ')' || c == ',' || c == ':' || c == ';' || c == ']'; }

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct QuotePair {
  std::string_view open;
  std::string_view close;
};

constexpr std::array<QuotePair, 3> kQuotePairs = {{
    {"\"", "\""},
    {"\xC2\xAB", "\xC2\xBB"},          // « »
    {"\xE2\x80\x9C", "\xE2\x80\x9D"},  // “ ”
}};

// Which opening quote starts at `pos`, or -1. Lead bytes never occur inside a
// sequence, so a byte-wise match always lies on a character boundary.
int opening_quote_at(std::string_view text, std::size_t pos) {
  for (std::size_t k = 0; k < kQuotePairs.size(); ++k)
    if (text.substr(pos, kQuotePairs[k].open.size()) == kQuotePairs[k].open) return static_cast<int>(k);
  return -1;
}

// The quote pass. The search for a closer remembers its last answer per
// quote kind: the next closer at or after a position is still the answer for
// any later position up to it, and "none from here" stays true further on.
// So each stretch of text is searched at most once per kind.
std::string scrub_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::array<std::size_t, 3> found{};       // position of the last closer found
  std::array<bool, 3> searched{};           // a search has been made for this kind
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '"' && c != '\xC2' && c != '\xE2') { ++i; continue; }
    int k = opening_quote_at(text, i);
    if (k < 0) { ++i; continue; }
    const QuotePair& q = kQuotePairs[k];
    std::size_t from = i + q.open.size();
    std::size_t close;
    if (searched[k] && (found[k] == std::string_view::npos || found[k] >= from)) {
      close = found[k];
    } else {
      close = text.find(q.close, from);
      searched[k] = true;
      found[k] = close;
    }
    if (close == std::string_view::npos) {
      i = from;  // unpaired: keep it, a later opener may still pair
      continue;
    }
    out.append(text.substr(copied, from - copied));
    out.append(kEllipsis);
    out.append(q.close);
    i = close + q.close.size();
    copied = i;
  }
  out.append(text.substr(copied));
  return out;
}

// "scheme://user:secret@host/…" keeps everything but the secret.
std::string redact_userinfo(std::string_view core) {
  std::string out;
  out.reserve(core.size());
  std::size_t copied = 0;
  std::size_t at = core.find("://");
  while (at != std::string_view::npos) {
    std::size_t start = at + 3;
    std::size_t end = core.find_first_of("/?#", start);
    if (end == std::string_view::npos) end = core.size();
    std::string_view authority = core.substr(start, end - start);
    std::size_t user_end = authority.rfind('@');
    if (user_end != std::string_view::npos) {
      std::size_t colon = authority.substr(0, user_end).find(':');
      if (colon != std::string_view::npos && colon + 1 < user_end) {
        out.append(core.substr(copied, start + colon + 1 - copied));
        out.append("***");
        copied = start + user_end;
      }
    }
    at = core.find("://", end);
  }
  if (copied == 0) return std::string(core);
  out.append(core.substr(copied));
  return out;
}

bool looks_like_path(std::string_view core) {
  if (core.size() >= 2 && core.substr(0, 2) == "~/") return true;
  if (!core.empty() && core[0] == '/') return true;
  if (core.size() >= 3 && core[1] == ':' && core[2] == '\\') return true;
  return core.find('\\') != std::string_view::npos;
}

void append_scrubbed_word(std::string& out, std::string_view word) {
  std::size_t core_end = word.size();
  while (core_end > 0 && is_trailer(word[core_end - 1])) --core_end;
  std::string_view core = word.substr(0, core_end);
  std::string_view trailer = word.substr(core_end);
  if (std::size_t scheme = core.find("://"); scheme != std::string_view::npos) {
    // Queries and fragments carry tokens: only a mark of them is kept.
    std::size_t cut = core.find_first_of("?#", scheme + 3);
    out.append(redact_userinfo(core.substr(0, cut)));
    if (cut != std::string_view::npos) out.append("?").append(kEllipsis);
    out.append(trailer);
    return;
  }
  if (core.empty() || !looks_like_path(core)) {
    out.append(word);
    return;
  }
  std::size_t slash = core.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? core : core.substr(slash + 1);
  out.append("<path>");
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    bool counts = !ext.empty() && ext.size() <= 5;
    for (char c : ext) counts = counts && is_ascii_alnum(c);
    if (counts) {
      out.push_back('.');
      out.append(ext);
    }
  }
  out.append(trailer);
}


const char* env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !json::is_valid_utf8(value)) return nullptr;
  return value;
}

// --- the passes after the three above ----------------------------------------

constexpr std::string_view kPathMarker = "<path>";
constexpr std::string_view kUserMarker = "<user>";
constexpr std::string_view kEmailMarker = "<email>";
// Words looked at after a bare "<path>" for the rest of a name with blanks.
constexpr int kContinuationWords = 6;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The extension that counts: 1 to 5 ASCII letters or digits after the last
// point of the file name, the part after the last "/" or "\".
std::string_view counted_extension(std::string_view core) {
  std::size_t slash = core.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? core : core.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 5) return {};
  for (char c : ext)
    if (!is_ascii_alnum(c)) return {};
  return ext;
}

std::size_t trailer_start(std::string_view word) {
  std::size_t end = word.size();
  while (end > 0 && is_trailer(word[end - 1])) --end;
  return end;
}

void append_path_marker(std::string& out, std::string_view core, std::string_view trailer) {
  out.append(kPathMarker);
  if (std::string_view ext = counted_extension(core); !ext.empty()) out.append(".").append(ext);
  out.append(trailer);
}

// "file:" followed by "/" where no letter or digit comes before it.
bool file_address_at(std::string_view text, std::size_t at) {
  if (at + 6 > text.size()) return false;
  if (at > 0 && is_ascii_alnum(text[at - 1])) return false;
  static constexpr std::string_view kScheme = "file:";
  for (std::size_t k = 0; k < kScheme.size(); ++k)
    if (ascii_lower(text[at + k]) != kScheme[k]) return false;
  return text[at + 5] == '/';
}

bool ends_address(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

// file: addresses are paths, whatever their scheme separator says: the
// address becomes "<path>" with the extension of its file name.
bool scrub_file_addresses(std::string_view text, std::string& out) {
  std::size_t copied = 0;
  for (std::size_t at = text.find(':'); at != std::string_view::npos; at = text.find(':', at + 1)) {
    if (at < 4 || at < copied + 4 || !file_address_at(text, at - 4)) continue;
    const std::size_t start = at - 4;
    std::size_t end = start;
    while (end < text.size() && !ends_address(text[end])) ++end;
    std::string_view address = text.substr(start, end - start);
    std::size_t core_end = trailer_start(address);
    std::string_view core = address.substr(0, core_end);
    core = core.substr(0, core.find_first_of("?#"));
    if (copied == 0) out.reserve(text.size());
    out.append(text.substr(copied, start - copied));
    append_path_marker(out, core, address.substr(core_end));
    copied = end;
    at = end - 1;
  }
  if (copied == 0) return false;
  out.append(text.substr(copied));
  return true;
}

// A bare "<path>" (no extension, no trailer) whose name went on past a
// blank, as in "~/Documents/notes de cours.md": the following words up to
// the one with an extension, or up to the last one holding a "/", are the
// rest of that name. A word that is a path of its own, an address, quoted
// text or a word closed by a trailer ends the search.
bool join_blank_names(std::string_view text, std::string& out) {
  std::size_t copied = 0;
  std::size_t at = text.find(kPathMarker);
  while (at != std::string_view::npos) {
    const std::size_t after = at + kPathMarker.size();
    const bool bare = after < text.size() && text[after] == ' ';
    std::size_t resume = after;
    if (bare) {
      std::size_t absorbed_end = 0;  // end of the last word taken in
      std::string_view ext_trailer;
      std::string_view ext;
      std::size_t word_start = after + 1;
      for (int n = 0; n < kContinuationWords && word_start <= text.size(); ++n) {
        std::size_t word_end = text.find(' ', word_start);
        if (word_end == std::string_view::npos) word_end = text.size();
        std::string_view word = text.substr(word_start, word_end - word_start);
        if (word.empty()) break;
        std::size_t core_end = trailer_start(word);
        std::string_view core = word.substr(0, core_end);
        if (core.empty() || core.starts_with(kPathMarker) || looks_like_path(core) ||
            core.find("://") != std::string_view::npos || core.find('"') != std::string_view::npos ||
            core.find(kEllipsis) != std::string_view::npos)
          break;
        // A number such as "3.5" is no file name.
        if (std::string_view found = counted_extension(core);
            !found.empty() && std::any_of(found.begin(), found.end(), is_ascii_alpha)) {
          ext = found;
          ext_trailer = word.substr(core_end);
          absorbed_end = word_end;
          break;
        }
        if (core_end != word.size()) break;
        if (core.find('/') != std::string_view::npos) absorbed_end = word_end;
        word_start = word_end + 1;
      }
      if (absorbed_end != 0) {
        if (copied == 0) out.reserve(text.size());
        out.append(text.substr(copied, at - copied));
        out.append(kPathMarker);
        if (!ext.empty()) out.append(".").append(ext).append(ext_trailer);
        copied = absorbed_end;
        resume = absorbed_end;
      }
    }
    at = text.find(kPathMarker, resume);
  }
  if (copied == 0) return false;
  out.append(text.substr(copied));
  return true;
}

// A byte that may continue a path component past a login name.
bool continues_name(char c) {
  return is_ascii_alnum(c) || c == '.' || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// The login name as a whole path component: after "/" or "\", and followed
// by a separator or anything that cannot continue a name.
bool scrub_login_name(std::string_view text, std::string_view login, std::string& out) {
  if (login.empty()) return false;
  std::size_t copied = 0;
  for (std::size_t at = text.find(login); at != std::string_view::npos; at = text.find(login, at + 1)) {
    if (at < copied || at == 0 || (text[at - 1] != '/' && text[at - 1] != '\\')) continue;
    const std::size_t end = at + login.size();
    if (end < text.size() && continues_name(text[end])) continue;
    if (copied == 0) out.reserve(text.size());
    out.append(text.substr(copied, at - copied));
    out.append(kUserMarker);
    copied = end;
  }
  if (copied == 0) return false;
  out.append(text.substr(copied));
  return true;
}

bool is_local_part_char(char c) { return is_ascii_alnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-'; }
bool is_domain_char(char c) { return is_ascii_alnum(c) || c == '.' || c == '-'; }

// name@domain.tld becomes "<email>". The domain needs a point and a last
// label of at least two letters.
bool scrub_email_addresses(std::string_view text, std::string& out) {
  std::size_t copied = 0;
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    std::size_t start = at;
    while (start > copied && is_local_part_char(text[start - 1])) --start;
    while (start < at && text[start] == '.') ++start;
    if (start == at) continue;
    std::size_t end = at + 1;
    while (end < text.size() && is_domain_char(text[end])) ++end;
    while (end > at + 1 && (text[end - 1] == '.' || text[end - 1] == '-')) --end;
    std::string_view domain = text.substr(at + 1, end - at - 1);
    std::size_t dot = domain.rfind('.');
    if (domain.empty() || !is_ascii_alnum(domain.front()) || dot == std::string_view::npos || dot == 0) continue;
    std::string_view top = domain.substr(dot + 1);
    if (top.size() < 2 || !std::all_of(top.begin(), top.end(), is_ascii_alpha)) continue;
    if (copied == 0) out.reserve(text.size());
    out.append(text.substr(copied, start - copied));
    out.append(kEmailMarker);
    copied = end;
    at = end - 1;
  }
  if (copied == 0) return false;
  out.append(text.substr(copied));
  return true;
}

// Runs one pass over `text` and keeps its result when it changed anything.
template <class Pass>
void apply_pass(std::string& text, Pass pass) {
  std::string changed;
  if (pass(text, changed)) text = std::move(changed);
}

// The passes after the three of scrub_home_paths; `blank_names` joins the
// rest of a name with blanks to its "<path>".
void scrub_identity(std::string& text, const std::vector<std::string>& logins, bool blank_names) {
  if (text.find(':') != std::string::npos) apply_pass(text, scrub_file_addresses);
  if (blank_names && text.find("<path> ") != std::string::npos) apply_pass(text, join_blank_names);
  for (const std::string& login : logins)
    if (!login.empty() && text.find(login) != std::string::npos)
      apply_pass(text, [&](std::string_view in, std::string& out) { return scrub_login_name(in, login, out); });
  if (text.find('@') != std::string::npos) apply_pass(text, scrub_email_addresses);
}

// The name the password database gives this user, looked up once: it does
// not change while the program runs.
const std::string& password_login_name() {
  static const std::string name = [] {
    std::string found;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    struct passwd entry {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name &&
        json::is_valid_utf8(result->pw_name))
      found = result->pw_name;
    return found;
  }();
  return name;
}

}  // namespace

std::string home_folder() {
  if (const char* home = env_text("HOME")) return home;
  if (const char* profile = env_text("USERPROFILE")) return profile;
  return {};
}

std::string replace_home_folder(std::string_view text) { return replace_home_folder(text, home_folder()); }

std::string replace_home_folder(std::string_view text, std::string_view home) {
  if (home.size() < 2) return std::string(text);
  std::size_t at = text.find(home);
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (at != std::string_view::npos) {
    out.append(text.substr(copied, at - copied));
    out.push_back('~');
    copied = at + home.size();
    at = text.find(home, copied);
  }
  out.append(text.substr(copied));
  return out;
}

std::string scrub_path_word(std::string_view word) {
  std::string out;
  append_scrubbed_word(out, word);
  return out;
}

std::vector<std::string> login_names() {
  std::vector<std::string> names;
  if (const std::string& own = password_login_name(); !own.empty()) names.push_back(own);
  if (const char* user = env_text("USER"); user && *user && std::string_view(user) != password_login_name())
    names.emplace_back(user);
  return names;
}

std::string scrub_private_names(std::string_view text) { return scrub_private_names(text, login_names()); }

std::string scrub_private_names(std::string_view text, const std::vector<std::string>& logins) {
  std::string out(text);
  scrub_identity(out, logins, false);
  return out;
}

std::string scrub_home_paths(std::string_view text) { return scrub_home_paths(text, home_folder(), login_names()); }

std::string scrub_home_paths(std::string_view text, std::string_view home) {
  return scrub_home_paths(text, home, login_names());
}

std::string scrub_home_paths(std::string_view text, std::string_view home, const std::vector<std::string>& logins) {
  // Each pass copies only when it has something to change.
  std::string homed;
  if (home.size() >= 2 && text.find(home) != std::string_view::npos) {
    homed = replace_home_folder(text, home);
    text = homed;
  }
  std::string quoted;
  if (text.find('"') != std::string_view::npos || text.find('\xC2') != std::string_view::npos ||
      text.find('\xE2') != std::string_view::npos) {
    quoted = scrub_quotes(text);
    text = quoted;
  }
  // Word pass: only words holding a slash or a backslash can be paths or
  // addresses, so jump from one such word to the next and copy the rest.
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t next_slash = 0, next_backslash = 0;
  bool slash_known = false, backslash_known = false;
  std::size_t copied = 0;
  while (copied < text.size()) {
    if (!slash_known || (next_slash != std::string_view::npos && next_slash < copied)) {
      next_slash = text.find('/', copied);
      slash_known = true;
    }
    if (!backslash_known || (next_backslash != std::string_view::npos && next_backslash < copied)) {
      next_backslash = text.find('\\', copied);
      backslash_known = true;
    }
    std::size_t hit = std::min(next_slash, next_backslash);
    if (hit == std::string_view::npos) break;
    std::size_t word_start = text.rfind(' ', hit);
    word_start = word_start == std::string_view::npos || word_start < copied ? copied : word_start + 1;
    std::size_t word_end = text.find(' ', hit);
    if (word_end == std::string_view::npos) word_end = text.size();
    out.append(text.substr(copied, word_start - copied));
    append_scrubbed_word(out, text.substr(word_start, word_end - word_start));
    copied = word_end;
  }
  if (copied < text.size()) out.append(text.substr(copied));

  // What the three passes leave of the user: file addresses, the rest of
  // names with blanks, the login name elsewhere, e-mail addresses.
  scrub_identity(out, logins, true);
  return out;
}

std::string scrub_frame_path(std::string_view path, std::string_view home, const std::vector<std::string>& logins) {
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return scrub_home_paths(path, home, logins);
  std::string out = scrub_home_paths(path.substr(0, cut + 1), home, logins);
  if (out.empty() || (out.back() != '/' && out.back() != '\\')) out.push_back(path[cut]);
  out.append(scrub_home_paths(path.substr(cut + 1), home, logins));
  // A file named like the login name is a component of its own only now.
  scrub_identity(out, logins, false);
  return out;
}

std::string truncate_to_chars(std::string_view text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == limit) {
      std::string out(text.substr(0, i));
      out.append(kEllipsis);
      return out;
    }
    ++chars;
  }
  return std::string(text);
}

}  // namespace quorvane_lib::reports
