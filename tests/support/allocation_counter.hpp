// Counts heap allocations made by the current thread while armed: proves real-time paths never allocate.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

namespace quillmoth::test {

// Sanitizer builds (QM_NO_ALLOCATION_COUNTER) leave the counter out: the sanitizer owns malloc there.
#ifdef QM_NO_ALLOCATION_COUNTER
inline constexpr bool ALLOCATION_COUNTER_BUILT = false;
#else
inline constexpr bool ALLOCATION_COUNTER_BUILT = true;
#endif

// Every operator new and every malloc/calloc/realloc/aligned allocation of this process passes through
// the counter; only calls on a thread that has armed it are counted, so gtest's own threads and
// other test threads do not disturb a measurement.
class AllocationCounter {
public:
    AllocationCounter();   // arms the counter for the calling thread, count 0
    ~AllocationCounter();  // disarms it
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t count() const;  // allocations on this thread since construction
};

}  // namespace quillmoth::test

// First statement of a test that counts allocations: skips it, saying why, where the counter is left out.
#define QM_SKIP_WITHOUT_ALLOCATION_COUNTER()                                          \
    do {                                                                              \
        if (!::quillmoth::test::ALLOCATION_COUNTER_BUILT) {                           \
            GTEST_SKIP() << "the allocation counter is left out of sanitizer builds"; \
        }                                                                             \
    } while (false)
