// A fast 128-bit digest for identifiers that only need to tell files apart
// (a written PDF's trailer identifier), not to resist a forger: it reads
// a large output in a fraction of the time of SHA-256.
#pragma once

#include <string>
#include <string_view>

namespace quorvane_lib {

// The digest of `bytes` as 32 lower-case hexadecimal digits. The same bytes
// give the same digest on every machine and in every run.
std::string digest128_hex(std::string_view bytes);

}  // namespace quorvane_lib
