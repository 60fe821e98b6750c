#include "core/sha256.h"

#include <sodium/core.h>

#include <array>
#include <mutex>

namespace quorvane_lib {

namespace {

void ensure_sodium() {
  static std::once_flag once;
  // A failed start leaves the portable code, which hashes all the same.
  std::call_once(once, [] {
    if (sodium_init() < 0) return;
  });
}

std::string to_hex(const std::array<unsigned char, crypto_hash_sha256_BYTES>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * digest.size());
  for (unsigned char byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
  return out;
}

}  // namespace

Sha256::Sha256() {
  ensure_sodium();
  crypto_hash_sha256_init(&state_);
}

void Sha256::update(std::string_view bytes) {
  crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string finish_sha256_hex(Sha256& digest) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
  crypto_hash_sha256_final(&digest.state(), out.data());
  return to_hex(out);
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return finish_sha256_hex(digest);
}

}  // namespace quorvane_lib
