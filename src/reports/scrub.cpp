#include "reports/scrub.h"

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

std::string scrub_home_paths(std::string_view text) { return scrub_home_paths(text, home_folder()); }

std::string scrub_home_paths(std::string_view text, std::string_view home) {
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
