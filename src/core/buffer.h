// Byte buffers for whole files held in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane_lib {

// `size` zero bytes. A large buffer asks for huge pages before it is first
// touched: filling a few hundred megabytes 4 KiB page by page costs several
// times the read or copy that follows.
std::string large_buffer(std::size_t size);

// Room for `size` bytes in `bytes` with the same advice, nothing touched:
// memory is taken as the buffer is filled.
void reserve_large(std::string& bytes, std::size_t size);

// A copy of `bytes` in such a buffer.
std::string large_copy(std::string_view bytes);

}  // namespace quorvane_lib
