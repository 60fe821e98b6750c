// UTF-8 checks shared by the JSON reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quorvane_lib::json {

// Length (1-4) of the valid UTF-8 sequence starting at `pos`, or 0 when the
// bytes there are not valid UTF-8 (overlong forms and surrogates included).
std::size_t utf8_sequence_length(std::string_view s, std::size_t pos);
bool is_valid_utf8(std::string_view s);
// Invalid sequences replaced by U+FFFD, one per offending byte.
std::string to_valid_utf8(std::string_view s);

// Whether any of the eight bytes is below 0x20, a quote, a backslash or not
// ASCII: long plain runs (embedded pictures and recordings) are passed over
// a word at a time.
inline bool word_needs_care(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t quote = w ^ (ones * '"');
  const std::uint64_t backslash = w ^ (ones * '\\');
  const std::uint64_t below_space = (w - ones * 0x20) & ~w;
  const std::uint64_t zero_quote = (quote - ones) & ~quote;
  const std::uint64_t zero_backslash = (backslash - ones) & ~backslash;
  return ((below_space | zero_quote | zero_backslash | w) & highs) != 0;
}

// The end of the run of bytes from `pos` for which `word_needs_care` is
// false, taken eight at a time; the caller looks at the bytes after it one
// by one.
inline std::size_t plain_word_run_end(const char* s, std::size_t size, std::size_t pos) {
  while (size - pos >= 8) {
    std::uint64_t word;
    std::memcpy(&word, s + pos, 8);
    if (word_needs_care(word)) break;
    pos += 8;
  }
  return pos;
}

}  // namespace quorvane_lib::json
