// Settings of the C library's allocator, made once at program start.
#pragma once

namespace quorvane_lib {

// Keeps blocks up to a few MiB in the heap and the freed top of the heap for
// reuse, instead of mapping and unmapping them on every database statement
// or file buffer: a template of a few hundred pages spent most of its time
// in those page faults. Call before any thread starts.
void tune_allocator();

}  // namespace quorvane_lib
