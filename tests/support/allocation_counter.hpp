// Counts heap allocations made by the current thread while armed: proves real-time paths never allocate.
#pragma once

#include <cstddef>

namespace quillmoth::test {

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
