// Replaces the global operator new and delete of the memory binary with counting versions.
//
// A block is counted at the size the C allocator reports for it (malloc_usable_size), so no
// header is needed and blocks from every allocation path, aligned ones included, are counted
// alike. The memory rows run on one thread; the counters are plain integers.
#include "heap_count.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace bench {
namespace heap {
namespace {

size_t liveBytes = 0;
size_t peakBytes = 0;
size_t startBytes = 0;

void* Counted(void* block) {
    if (block) {
        liveBytes += malloc_usable_size(block);
        if (liveBytes > peakBytes) peakBytes = liveBytes;
    }
    return block;
}

void Uncount(void* block) {
    if (block) liveBytes -= malloc_usable_size(block);
}

void* NewOrThrow(size_t size) {
    void* block = Counted(std::malloc(size ? size : 1));
    if (!block) throw std::bad_alloc();
    return block;
}

void* AlignedNewOrThrow(size_t size, std::align_val_t alignment) {
    const size_t align = static_cast<size_t>(alignment);
    // The standard library's aligned operator new asks the C library for a whole number of
    // alignments (aligned_alloc wants that), so the size is rounded up here too: the rows
    // count what a program really holds.
    const size_t rounded = size ? (size + align - 1) & ~(align - 1) : align;
    void* block = nullptr;
    if (posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align, rounded))
        throw std::bad_alloc();
    return Counted(block);
}

}  // namespace

void StartPeak() {
    startBytes = liveBytes;
    peakBytes = liveBytes;
}

size_t PeakSinceStart() {
    return peakBytes - startBytes;
}

void* Malloc(size_t size) {
    return Counted(std::malloc(size));
}

void* Realloc(void* block, size_t size) {
    // The old block stays counted until realloc has succeeded, as it stays allocated.
    const size_t oldBytes = block ? malloc_usable_size(block) : 0;
    void* moved = std::realloc(block, size);
    if (!moved) return nullptr;
    liveBytes -= oldBytes;
    return Counted(moved);
}

void Free(void* block) {
    Uncount(block);
    std::free(block);
}

char* Strdup(const char* text) {
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Malloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

}  // namespace heap
}  // namespace bench

using bench::heap::Free;

void* operator new(size_t size) {
    return bench::heap::NewOrThrow(size);
}
void* operator new[](size_t size) {
    return bench::heap::NewOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return bench::heap::Malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return bench::heap::Malloc(size ? size : 1);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return bench::heap::AlignedNewOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return bench::heap::AlignedNewOrThrow(size, alignment);
}
void operator delete(void* block) noexcept {
    Free(block);
}
void operator delete[](void* block) noexcept {
    Free(block);
}
void operator delete(void* block, size_t) noexcept {
    Free(block);
}
void operator delete[](void* block, size_t) noexcept {
    Free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    Free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    Free(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    Free(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    Free(block);
}
