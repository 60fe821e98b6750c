// Character classes and case mapping of page text, from ICU.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane_lib::vault {

// Code points of UTF-8 text; an invalid byte becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

// The White_Space property (25 code points).
bool is_white_space(char32_t c);
// Alphabetic, or a number of category Nd, Nl or No.
bool is_alphanumeric(char32_t c);
bool is_ascii_punctuation(char32_t c);

// Trims of White_Space characters.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
bool is_blank(std::string_view text);
// Split at every run of white space, empty pieces dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

// Full Unicode lower-case mapping with the root locale.
std::string to_lower(std::string_view text);
// Full Unicode upper-case mapping with the root locale ("ß" gives "SS").
std::string to_upper(std::string_view text);
// Full Unicode case folding ("ẞ" and "ss" fold alike), for matching text
// regardless of letter case.
std::string case_fold(std::string_view text);
// ASCII letters only.
std::string ascii_lower(std::string_view text);

}  // namespace quorvane_lib::vault
