// The SPSC ring: exact capacity, FIFO order against a trivial model, and two threads.
#include "ring/spsc_ring.hpp"

#include "support/allocation_counter.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <thread>

namespace quillmoth::ring {
namespace {

TEST(SpscRing, HoldsExactlyItsCapacityAndRefusesTheNext) {
    // The capacity asked for must be the capacity given: all 4096 places hold a value, with none
    // held back to tell a full ring from an empty one.
    auto [producer, consumer] = make_spsc_ring<int>(4096);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_TRUE(producer.push(i)) << i;
    }
    EXPECT_FALSE(producer.push(4096));
    EXPECT_EQ(producer.write_available(), 0u);
    EXPECT_EQ(consumer.read_available(), 4096u);
    EXPECT_EQ(consumer.pop(), 0);
    EXPECT_TRUE(producer.push(4096));  // one pop frees exactly one place
    EXPECT_FALSE(producer.push(4097));
}

TEST(SpscRing, PopOnEmptyGivesNothing) {
    auto [producer, consumer] = make_spsc_ring<int>(4);
    EXPECT_FALSE(consumer.pop().has_value());
    ASSERT_TRUE(producer.push(7));
    EXPECT_EQ(consumer.pop(), 7);
    EXPECT_FALSE(consumer.pop().has_value());
}

TEST(SpscRing, MatchesAQueueModelUnderRandomTraffic) {
    // 17 is not a power of two, so a ring that rounded its size up would accept an eighteenth
    // value and break the size check below.
    auto [producer, consumer] = make_spsc_ring<std::uint32_t>(17);
    std::deque<std::uint32_t> model;
    std::mt19937 random(1234);
    std::uint32_t next = 0;
    for (int op = 0; op < 100000; ++op) {
        if (random() % 2 == 0) {
            const bool pushed = producer.push(next);
            EXPECT_EQ(pushed, model.size() < 17);
            if (pushed) {
                model.push_back(next);
            }
            // Moves on even after a refusal, so a refused value that was stored anyway would
            // surface later as a mismatch at the front of the model.
            ++next;
        } else {
            const auto popped = consumer.pop();
            // Has to end the test on a mismatch, because front() on an empty deque is undefined.
            ASSERT_EQ(popped.has_value(), !model.empty());
            if (popped) {
                EXPECT_EQ(*popped, model.front());
                model.pop_front();
            }
        }
    }
}

TEST(SpscRing, PushAndPopNeverAllocate) {
    QM_SKIP_WITHOUT_ALLOCATION_COUNTER();
    auto [producer, consumer] = make_spsc_ring<std::array<float, 1100>>(8);
    std::array<float, 1100> big{};
    // Created after the ring and the 4400-byte element, so their setup stays outside the count.
    test::AllocationCounter counter;
    for (int i = 0; i < 1000; ++i) {
        big[0] = static_cast<float>(i);
        ASSERT_TRUE(producer.push(big));
        auto value = consumer.pop();
        ASSERT_TRUE(value.has_value());
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(SpscRing, CarriesStrictlyIncreasingValuesAcrossTwoThreads) {
    constexpr std::uint64_t COUNT = 2'000'000;
    // Two million values through 64 places go round the ring 31250 times, and the writer retries
    // the same value until there is room.
    auto [producer, consumer] = make_spsc_ring<std::uint64_t>(64);
    std::thread writer([producer = std::move(producer)]() mutable {
        std::uint64_t value = 0;
        while (value < COUNT) {
            if (producer.push(value)) {
                ++value;
            }
        }
    });
    std::uint64_t expected = 0;
    while (expected < COUNT) {
        if (auto value = consumer.pop()) {
            ASSERT_EQ(*value, expected);
            ++expected;
        }
    }
    // COUNT values have been read by now, so the writer has nothing left to push and the ring must
    // end up empty.
    writer.join();
    EXPECT_FALSE(consumer.pop().has_value());
}

}  // namespace
}  // namespace quillmoth::ring
