// The excerpt window: 48 characters before the match, 180 in all, counted
// in scalar values of the text itself.
#include <gtest/gtest.h>

#include <string>

#include "commands/content/search.h"
#include "vault/unicode.h"

namespace qs = quorvane_lib::commands::content;
namespace qv = quorvane_lib::vault;

namespace {

// `n` characters "a".."z" repeated, with `word` placed at character `at`.
std::u32string body(std::size_t n, std::size_t at, std::u32string word, char32_t filler = U'x') {
  std::u32string text(n, filler);
  text.replace(at, word.size(), word);
  return text;
}

std::u32string excerpt(const std::u32string& text, std::string_view query) {
  return qv::decode_utf8(qs::build_excerpt(qv::encode_utf8(text), query));
}

TEST(Excerpt, Windows) {
  struct Case {
    std::size_t length, at, from, to;  // expected characters [from, to)
  };
  const Case cases[] = {{30, 10, 0, 30}, {1000, 500, 452, 632}, {1000, 20, 0, 180}, {1000, 48, 0, 180},
                        {1000, 49, 1, 181}, {1000, 990, 942, 1000}};
  for (const auto& c : cases) {
    auto text = body(c.length, c.at, U"ohm");
    EXPECT_EQ(excerpt(text, "ohm"), text.substr(c.from, c.to - c.from)) << c.length << " " << c.at;
  }
}

TEST(Excerpt, NoMatchStartsAtZero) {
  auto text = body(500, 300, U"ohm");
  EXPECT_EQ(excerpt(text, "volt"), text.substr(0, 180));
  // The query as received: blanks around the word are part of it.
  EXPECT_EQ(excerpt(text, "  ohm  "), text.substr(0, 180));
  auto spaced = body(500, 300, U"  ohm  ");
  EXPECT_EQ(excerpt(spaced, "  ohm  "), spaced.substr(252, 180));
}

TEST(Excerpt, CaseFoldedMatchMapsBackToTheText) {
  // Multi-byte prefixes, and a prefix whose lower case is longer (İ gives
  // two characters): the window still starts 48 characters before.
  for (char32_t filler : {U'é', U'日', U'İ', U'😀'}) {
    auto text = body(400, 200, U"OHM", filler);
    auto got = excerpt(text, "ohm");
    EXPECT_EQ(got, text.substr(152, 180)) << static_cast<unsigned>(filler);
  }
  auto text = body(300, 100, U"İstanbul");
  EXPECT_EQ(excerpt(text, "İSTANBUL"), text.substr(52, 180));
  EXPECT_EQ(excerpt(text, "stanbul"), text.substr(53, 180));
}

TEST(Excerpt, LineBreaksKept) {
  EXPECT_EQ(qs::build_excerpt("a\nb ohm\r\n", "OHM"), "a\nb ohm\r\n");
  EXPECT_EQ(qs::build_excerpt("", "ohm"), "");
}

}  // namespace
