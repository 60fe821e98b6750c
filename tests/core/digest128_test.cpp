#include "core/digest128.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using quorvane_lib::digest128_hex;

TEST(Digest128, SameBytesSameDigest) {
  std::string text(100000, 'x');
  EXPECT_EQ(digest128_hex(text), digest128_hex(std::string(text)));
  EXPECT_EQ(digest128_hex("").size(), 32u);
  EXPECT_EQ(digest128_hex("").find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Digest128, TellsApartLengthsTrailingZerosAndEveryBitFlip) {
  std::set<std::string> seen;
  std::size_t count = 0;
  // Every length across several stripes, also with only zero bytes, where
  // the padding of the last stripe could hide the length.
  for (char fill : {'\0', 'a'}) {
    for (std::size_t length = 0; length <= 200; ++length, ++count) seen.insert(digest128_hex(std::string(length, fill)));
  }
  std::string base;
  for (int i = 0; i < 100; ++i) base.push_back(static_cast<char>(i * 37 + 11));
  seen.insert(digest128_hex(base));
  ++count;
  for (std::size_t byte = 0; byte < base.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit, ++count) {
      std::string flipped = base;
      flipped[byte] = static_cast<char>(flipped[byte] ^ (1 << bit));
      seen.insert(digest128_hex(flipped));
    }
  }
  // The empty text is in both runs of lengths.
  EXPECT_EQ(seen.size(), count - 1);
}
