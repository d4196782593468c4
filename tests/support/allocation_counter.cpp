// Replaces the global allocation functions with counting forwards to glibc's allocator.
#include "allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace {

// Plain thread-local counters: constant-initialised, so touching them can never allocate itself.
thread_local bool t_armed = false;
// Each thread has its own pair, so a measurement needs no locking. Since the state lives here and
// not in the object, a second AllocationCounter on the same thread restarts the count of the
// first.
thread_local std::size_t t_count = 0;

}  // namespace

namespace quillmoth::test {

// The count is cleared before arming, so it starts from zero whatever an earlier counter on this
// thread left behind.
AllocationCounter::AllocationCounter() {
    t_count = 0;
    t_armed = true;
}

// Only the flag is cleared; t_count keeps its value until the next constructor resets it.
AllocationCounter::~AllocationCounter() { t_armed = false; }

// Reads the calling thread's counter, so it has to be called on the thread that constructed the
// object.
std::size_t AllocationCounter::count() const { return t_count; }

}  // namespace quillmoth::test

// Sanitizer builds keep their own allocator: nothing below is built there and nothing is counted.
#ifndef QM_NO_ALLOCATION_COUNTER

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* ptr, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* ptr);
}

namespace {

// Must not allocate, since it runs inside every allocation function below.
inline void note_allocation() {
    if (t_armed) {
        ++t_count;
    }
}

// Turns malloc's null into the exception that the throwing forms of operator new owe their
// callers; the nothrow forms skip it and return the null.
void* checked(void* ptr) {
    if (ptr == nullptr) {
        throw std::bad_alloc();
    }
    return ptr;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    note_allocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    note_allocation();
    return __libc_calloc(count, size);
}

// Each call counts as one, even if the block shrinks or stays in place.
void* realloc(void* ptr, std::size_t size) {
    note_allocation();
    return __libc_realloc(ptr, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}

// Forwards straight to glibc and not through memalign above, which would count the same request
// twice.
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    note_allocation();
    void* ptr = __libc_memalign(alignment, size);
    if (ptr == nullptr) {
        // The error is the return value, as POSIX specifies, and *out is left untouched.
        return 12;  // ENOMEM
    }
    *out = ptr;
    return 0;
}

// Releases are not counted, so freeing memory while armed does not change the count.
void free(void* ptr) { __libc_free(ptr); }

}  // extern "C"

// A zero-byte request becomes one byte because operator new must return a non-null pointer even
// then. Counting happens inside malloc, so new adds one and not two.
void* operator new(std::size_t size) { return checked(malloc(size == 0 ? 1 : size)); }
void* operator new[](std::size_t size) { return checked(malloc(size == 0 ? 1 : size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void* operator new(std::size_t size, std::align_val_t align) {
    return checked(aligned_alloc(static_cast<std::size_t>(align), size == 0 ? 1 : size));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return checked(aligned_alloc(static_cast<std::size_t>(align), size == 0 ? 1 : size));
}
// All delete forms can ignore size and alignment, because glibc's free takes blocks from both
// malloc and memalign.
void operator delete(void* ptr) noexcept { free(ptr); }
void operator delete[](void* ptr) noexcept { free(ptr); }
void operator delete(void* ptr, std::size_t) noexcept { free(ptr); }
void operator delete[](void* ptr, std::size_t) noexcept { free(ptr); }
void operator delete(void* ptr, std::align_val_t) noexcept { free(ptr); }
void operator delete[](void* ptr, std::align_val_t) noexcept { free(ptr); }
void operator delete(void* ptr, std::size_t, std::align_val_t) noexcept { free(ptr); }
void operator delete[](void* ptr, std::size_t, std::align_val_t) noexcept { free(ptr); }

#endif  // QM_NO_ALLOCATION_COUNTER
