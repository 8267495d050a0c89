/*
 * Keeps a running total and a high-water mark of the bytes allocated through the operators
 * replaced here. The forms of new go through Allocate and the forms of delete through Release, so
 * both sides agree on the block layout. The two totals are atomic and shared by all threads of the
 * program.
 */
#include "tests/core/http/heap_meter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> peak{0};

// Each block carries its size in front of it, aligned for any type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) noexcept {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    // fetch_add returns the total before the addition, so adding size again gives the total with
    // this block: 100 held and 20 asked for make 120.
    const std::size_t now = inUse.fetch_add(size) + size;
    std::size_t highest = peak.load();
    // A failed exchange reloads highest, so the loop ends once this total is stored or another
    // thread has stored one at least as high.
    while (now > highest && !peak.compare_exchange_weak(highest, now)) {
    }
    return block + kHeader;
}

void Release(void* pointer) noexcept {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    // The size is read before free, since it lies inside the block.
    inUse.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
    if (void* pointer = Allocate(size)) return pointer;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* pointer) noexcept {
    Release(pointer);
}
void operator delete[](void* pointer) noexcept {
    Release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    Release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    Release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    Release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    Release(pointer);
}

namespace httptest {

std::size_t HeapInUse() {
    return inUse.load();
}

std::size_t HeapPeak() {
    return peak.load();
}

void ResetHeapPeak() {
    // Restarts from the bytes held now, not from zero, so that peak minus current measures growth.
    peak.store(inUse.load());
}

} // namespace httptest
