/*
 * Decodes UTF-8 into code points, classifies them, and builds trimming, splitting and case mapping
 * on top. Trimming and splitting return views into the caller's text, which must outlive them.
 * Case mapping takes a shortcut for pure ASCII; other text goes through UTF-32 and UTF-16 to ICU
 * and back. An invalid byte counts as U+FFFD, which is not white space, so it ends a trim and is
 * never a split point.
 */
#include "vault/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "json/utf8.h"

namespace quorvane_lib::vault {

namespace {

// Decodes the code point at `pos` and its length; invalid bytes give U+FFFD.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
  // A length of 0 marks an invalid sequence. Stepping over one byte then keeps callers' loops
  // moving and lets decoding resume at the next byte. The reads below have no bounds check of
  // their own and rely on this length.
  len = json::utf8_sequence_length(s, pos);
  if (len == 0) {
    len = 1;
    return 0xFFFD;
  }
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // Each step consumes at least one byte, so there are never more code points than bytes.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 0;
    out.push_back(decode_at(text, i, len));
    i += len;
  }
  return out;
}

// U+00E9 becomes C3 A9. Surrogates and values above U+10FFFF are not rejected, so the caller must
// pass a valid scalar value.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphanumeric(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  // The property covers letters; digits and other numbers such as "½" need the category test
  // below.
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  auto cat = u_charType(cp);
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

bool is_ascii_punctuation(char32_t c) {
  // The four ranges lie around the digits and letters: '_' (95) is inside, '0' (48) is not.
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {  // most text: no decoding
      if (!is_white_space(byte)) break;
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t c = decode_at(text, i, len);
    if (!is_white_space(c)) break;
    i += len;
  }
  return text.substr(i);
}

// Works backwards, so the cost depends on the white space removed and not on the text's length.
// For 61 C2 A0 it steps back from A0 to C2, decodes a no-break space and leaves "a".
std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte < 0x80) {
      if (!is_white_space(byte)) break;
      --end;
      continue;
    }
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t len = 0;
    char32_t c = decode_at(text, start, len);
    // The sequence must end exactly at `end`, otherwise the last byte is a stray one. In C2 A0 80
    // the space covers two of the three bytes; without this test the stray 80 would be cut off
    // with it.
    if (start + len != end) {
      start = end - 1;
      c = 0xFFFD;
    }
    if (!is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // npos means no piece is open; otherwise this is the open piece's first byte.
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(text, i, len);
    if (is_white_space(c)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  // The last piece has no white space after it to close it.
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

namespace {

// One of ICU's whole-string case mappings over UTF-8 text.
template <class Map>
std::string map_case(std::string_view text, Map map) {
  std::u32string cps = decode_utf8(text);
  std::u16string u16;
  u16.reserve(cps.size() + 8);
  for (char32_t c : cps) {
    // U+10400 leaves 0x400 after the subtraction, giving the pair D801 DC00.
    if (c >= 0x10000) {
      u16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      u16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      u16.push_back(static_cast<char16_t>(c));
    }
  }
  // Full mappings can lengthen text, up to three UTF-16 units for one, as when U+0390 is
  // upper-cased.
  std::u16string mapped(u16.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = map(reinterpret_cast<UChar*>(mapped.data()), static_cast<int32_t>(mapped.size()),
                  reinterpret_cast<const UChar*>(u16.data()), static_cast<int32_t>(u16.size()), &status);
  // On an ICU error the caller gets its text back unmapped, with no sign of the failure.
  if (U_FAILURE(status)) return std::string(text);
  mapped.resize(static_cast<std::size_t>(n));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < mapped.size(); ++i) {
    char32_t c = mapped[i];
    // Joins a surrogate pair again, since UTF-8 must encode it as one code point.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < mapped.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (mapped[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
  return out;
}

bool is_ascii(std::string_view text) {
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

}  // namespace

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  return map_case(text, [](UChar* dest, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
    return u_strToLower(dest, cap, src, len, "", status);
  });
}

std::string to_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
  }
  return map_case(text, [](UChar* dest, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
    return u_strToUpper(dest, cap, src, len, "", status);
  });
}

std::string case_fold(std::string_view text) {
  // Both paths must agree, as their results are compared: "STRASSE" takes this one and "straße"
  // goes through ICU, and both give "strasse".
  if (is_ascii(text)) return ascii_lower(text);
  return map_case(text, [](UChar* dest, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
    return u_strFoldCase(dest, cap, src, len, U_FOLD_CASE_DEFAULT, status);
  });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Bytes of multi-byte characters fall outside A to Z, so UTF-8 text stays intact.
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

}  // namespace quorvane_lib::vault
