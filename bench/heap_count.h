// Counting of heap bytes for the memory rows: the live total and its peak.
#ifndef QUILLON_BENCH_HEAP_COUNT_H
#define QUILLON_BENCH_HEAP_COUNT_H

#include <cstddef>

namespace bench {
namespace heap {

// Starts a measurement: the peak is reset to the bytes live now.
void StartPeak();
// The most bytes live at once since StartPeak, less those live when it was called.
size_t PeakSinceStart();

// The C-style allocator that the C libraries' hooks are pointed at; counts like operator new.
void* Malloc(size_t size);
void* Realloc(void* block, size_t size);
void Free(void* block);
char* Strdup(const char* text);

}  // namespace heap
}  // namespace bench

#endif  // QUILLON_BENCH_HEAP_COUNT_H
