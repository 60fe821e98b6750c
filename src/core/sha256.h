// SHA-256 content hashes: the names of vault blobs and the checks of
// downloaded files, as 64 lower-case hexadecimal digits.
#pragma once

#include <sodium/crypto_hash_sha256.h>

#include <string>
#include <string_view>

namespace quorvane_lib {

// A digest fed block by block as the data arrives (a download, a stream).
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  crypto_hash_sha256_state& state() { return state_; }

 private:
  crypto_hash_sha256_state state_;
};

// The digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

// The last step of a digest fed with `update`: pads, compresses the last
// block or two and writes the digest. The state is spent afterwards.
std::string finish_sha256_hex(Sha256& digest);

}  // namespace quorvane_lib
