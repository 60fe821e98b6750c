/*
 * Tests the SHA-256 code against fixed digests, against itself when fed in pieces, and against
 * libsodium. A Sha256 takes input through repeated update calls, and finish_sha256_hex then gives
 * the lower-case hex digest. The result must not depend on where the input was cut.
 */
#include "core/sha256.h"

#include <gtest/gtest.h>

#include <string>

using quorvane_lib::finish_sha256_hex;
using quorvane_lib::Sha256;
using quorvane_lib::sha256_hex;

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes is exactly 15,625 blocks of 64, so the padding gets a block to itself.
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Padding adds at least 9 bytes: 55 + 9 fills one block exactly and 56 spills into a second. 119
// and 120 are the same edge one block later.
TEST(Sha256, FedInBlocksEqualsAtOnce) {
  // Lengths around the padding boundaries (55, 56, 64) and beyond a block.
  for (std::size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    std::string data;
    for (std::size_t i = 0; i < length; ++i) data.push_back(static_cast<char>(i * 7 + 3));
    Sha256 blocks;
    std::size_t at = 0;
    for (; at + 64 <= length; at += 64) blocks.update(std::string_view(data).substr(at, 64));
    // The rest after the whole blocks, which is empty when the length is a multiple of 64; substr
    // allows a start at the very end.
    blocks.update(std::string_view(data).substr(at));
    EXPECT_EQ(finish_sha256_hex(blocks), sha256_hex(data)) << length;
  }
}

TEST(Sha256, OddPiecesAgreeWithTheLibrary) {
  // Pieces that leave a partial block pending, then fill and pass it.
  std::string data;
  for (std::size_t i = 0; i < 5000; ++i) data.push_back(static_cast<char>(i * 131 + (i >> 5)));
  for (std::size_t piece : {1u, 7u, 63u, 65u, 200u, 4999u}) {
    Sha256 digest;
    // substr shortens the last piece, so 4999 gives one long piece and then a single byte.
    for (std::size_t at = 0; at < data.size(); at += piece) digest.update(std::string_view(data).substr(at, piece));
    unsigned char expected[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(expected, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string hex;
    // High half of the byte first, so 0xba becomes "ba".
    for (unsigned char byte : expected) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
    EXPECT_EQ(finish_sha256_hex(digest), hex) << piece;
  }
}
