/*
 * Allocates large strings and advises the kernel to back them with huge pages before anything
 * touches the memory.
 */
#include "core/buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace quorvane_lib {

void reserve_large(std::string& bytes, std::size_t size) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  bytes.reserve(size);
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  // Rounds inward to whole 2 MiB pages: 5 MiB starting at address 1 MiB gives 2 to 6 MiB. A small
  // buffer may hold none.
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1), last = (begin + size) & ~(kHuge - 1);
  // Only advice: without huge pages the buffer works the same, more slowly.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::string large_buffer(std::size_t size) {
  std::string bytes;
  reserve_large(bytes, size);
  bytes.resize(size);
  return bytes;
}

std::string large_copy(std::string_view bytes) {
  std::string copy = large_buffer(bytes.size());
  if (!bytes.empty()) std::memcpy(copy.data(), bytes.data(), bytes.size());
  return copy;
}

}  // namespace quorvane_lib
