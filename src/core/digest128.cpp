#include "core/digest128.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace quorvane_lib {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Read little-endian on every host, so that digests agree across machines.
std::uint64_t read64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

std::uint64_t round(std::uint64_t lane, std::uint64_t word) { return rotl(lane + word * kPrime2, 31) * kPrime1; }

// Spreads every input bit over the whole word.
std::uint64_t avalanche(std::uint64_t h) {
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

}  // namespace

std::string digest128_hex(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  // Four independent lanes over 32-byte stripes keep the multipliers busy.
  std::array<std::uint64_t, 4> lane{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  std::size_t at = 0;
  for (; at + 32 <= n; at += 32)
    for (int i = 0; i < 4; ++i) lane[i] = round(lane[i], read64(p + at + 8 * i));
  // The last 0 to 31 bytes, zero-padded, with their count folded in below.
  std::array<unsigned char, 32> tail{};
  std::memcpy(tail.data(), p + at, n - at);
  for (int i = 0; i < 4; ++i) lane[i] = round(lane[i] ^ (n - at), read64(tail.data() + 8 * i));
  std::uint64_t len = static_cast<std::uint64_t>(n);
  std::uint64_t a = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
  std::uint64_t b = lane[0] ^ rotl(lane[1], 29) ^ rotl(lane[2], 41) ^ rotl(lane[3], 53);
  std::uint64_t high = avalanche(a + len * kPrime3);
  std::uint64_t low = avalanche(b ^ (high + len * kPrime1));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    std::uint64_t word = i < 8 ? high : low;
    unsigned byte = static_cast<unsigned>(word >> (56 - 8 * (i % 8))) & 0xFF;
    out[2 * i] = kHex[byte >> 4];
    out[2 * i + 1] = kHex[byte & 15];
  }
  return out;
}

}  // namespace quorvane_lib
