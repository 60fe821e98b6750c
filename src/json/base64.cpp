/*
 * Turns bytes into Base64 text and back. The encoding entry points all end in one routine that
 * grows the output once and fills it in place, taking whole groups of three bytes through a table
 * built at compile time and the last one or two bytes by hand. Decoding first walks the text to
 * check symbols and fill and to find where the data symbols end, and builds bytes only after that.
 * A refusal comes back as text in the result, never with partly decoded bytes.
 */
#include "json/base64.h"

#include <cstdio>
#include <cstring>

namespace quorvane_lib::json {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives 0 to 63, or -1 for everything else, "=" included, so the decoder handles the fill before
// it asks.
int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string invalid_symbol(unsigned char c, std::size_t offset) {
  return "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".";
}

// Every pair of symbols by the 12 bits they stand for: a group of three
// bytes is written as two table entries.
struct SymbolPairs {
  char at[4096][2];
  constexpr SymbolPairs() : at{} {
    for (int v = 0; v < 4096; ++v) {
      at[v][0] = alphabet[v >> 6];
      at[v][1] = alphabet[v & 63];
    }
  }
};
constexpr SymbolPairs symbol_pairs;

void encode_into(std::string& out, const unsigned char* in, std::size_t size) {
  std::size_t start = out.size();
  // Four symbols for each group begun, so 4 bytes take 8. The resize may move the buffer, so `in`
  // must not point into `out`.
  out.resize(start + (size + 2) / 3 * 4);
  char* o = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3, o += 4) {
    std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    // "Man" is 0x4D616E: entry 0x4D6 gives "TW" and entry 0x16E gives "Fu".
    std::memcpy(o, symbol_pairs.at[v >> 12], 2);
    std::memcpy(o + 2, symbol_pairs.at[v & 0xFFF], 2);
  }
  std::size_t rest = size - i;
  if (rest == 0) return;
  std::uint32_t v = std::uint32_t{in[i]} << 16;
  if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
  // A single byte 0x41 makes v 0x410000, hence the indexes 16 and 16 and the text "QQ==".
  o[0] = alphabet[v >> 18];
  o[1] = alphabet[(v >> 12) & 63];
  o[2] = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
  o[3] = '=';
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

std::string base64_encode(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  encode_into(out, bytes.data(), bytes.size());
  return out;
}

void append_base64(std::string& out, std::string_view bytes) {
  encode_into(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Result<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  // Symbols up to the first "=", which may only stand at place 2 or 3 of the
  // last group and be followed by "=" alone.
  std::size_t symbols = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      if (i % 4 < 2) return invalid_symbol(c, i);
      symbols = i;
      for (std::size_t k = i + 1; k < text.size(); ++k) {
        // More fill than the group holds, or a symbol after the fill: the
        // first "=" is the fault.
        if (text[k] != '=' || k % 4 < 2) return invalid_symbol('=', i);
      }
      break;
    }
    if (symbol_value(c) < 0) return invalid_symbol(c, i);
  }
  std::size_t tail = symbols % 4;
  // One symbol carries 6 bits, too few for a byte, so "AAAAA" is refused with length 5.
  if (tail == 1) return std::string("Invalid input length: ") + std::to_string(symbols);
  // "QQ" and "QQ=" end here: their symbols are good but the last group is not filled up to four.
  if (text.size() % 4 != 0 || (tail == 0 && text.size() != symbols)) return std::string("Invalid padding");
  std::vector<std::uint8_t> out;
  out.reserve(symbols / 4 * 3 + 2);
  std::size_t i = 0;
  // The cast cannot hide a -1, because the loop above has already refused every bad symbol before
  // `symbols`.
  auto val = [&](std::size_t k) { return static_cast<std::uint32_t>(symbol_value(static_cast<unsigned char>(text[k]))); };
  for (; i + 4 <= symbols; i += 4) {
    std::uint32_t v = (val(i) << 18) | (val(i + 1) << 12) | (val(i + 2) << 6) | val(i + 3);
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  if (tail != 0) {
    std::size_t last = symbols - 1;
    std::uint32_t v = (val(i) << 18) | (val(i + 1) << 12) | (tail == 3 ? val(i + 2) << 6 : 0);
    // Two symbols hold 12 bits for one byte and leave 4 over; three hold 18 for two bytes and
    // leave 2. "QR==" has R = 17, whose low bits are 1, so it is refused although it would give
    // the same byte as "QQ==".
    std::uint32_t spare = tail == 2 ? (val(last) & 0x0F) : (val(last) & 0x03);
    if (spare != 0) {
      unsigned char c = static_cast<unsigned char>(text[last]);
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x", c);
      std::string bits = "0b";
      for (int b = 7; b >= 0; --b) bits.push_back(((val(last) >> b) & 1) ? '1' : '0');
      return "Invalid last symbol " + std::string(hex) + " ('" + std::string(1, static_cast<char>(c)) +
             "') at offset " + std::to_string(last) + ", decoded as " + bits + ".";
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (tail == 3) out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

}  // namespace quorvane_lib::json
