#include "core/allocator.h"

#include <malloc.h>

namespace quorvane_lib {

void tune_allocator() {
  // Fixed values also end the allocator's own moving thresholds, which
  // stayed low under SQLite's pattern of large frees.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
}

}  // namespace quorvane_lib
