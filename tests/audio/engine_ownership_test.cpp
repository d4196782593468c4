// The engine's ownership word: its transitions one by one, and three threads (device, clock, supervisor)
// handing the engine back and forth without ever rendering it two at a time.
#include "audio/engine_ownership.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quillmoth::audio {
namespace {

using namespace std::chrono_literals;
constexpr auto DEVICE = EngineRenderer::Device;
constexpr auto CLOCK = EngineRenderer::Clock;

TEST(EngineOwnership, OnlyTheHolderEntersAndARevokeDuringARenderParksTheEngineAtItsEnd) {
    EngineOwnership ownership;
    EXPECT_TRUE(ownership.parked());
    EXPECT_FALSE(ownership.try_enter(DEVICE));
    ASSERT_TRUE(ownership.grant(DEVICE));
    EXPECT_FALSE(ownership.grant(CLOCK)) << "only a parked engine is granted";
    EXPECT_FALSE(ownership.try_enter(CLOCK));

    ASSERT_TRUE(ownership.try_enter(DEVICE));
    ownership.revoke(CLOCK);  // not the clock's: nothing happens
    ownership.revoke(DEVICE);
    EXPECT_EQ(ownership.holder(), DEVICE) << "the buffer in progress is finished first";
    EXPECT_FALSE(ownership.grant(CLOCK));
    EXPECT_FALSE(ownership.close());
    ownership.leave(DEVICE);
    EXPECT_TRUE(ownership.parked());
    EXPECT_FALSE(ownership.try_enter(DEVICE));

    ASSERT_TRUE(ownership.grant(CLOCK));
    ownership.revoke(CLOCK);  // between two blocks: at once
    EXPECT_TRUE(ownership.parked());
    ASSERT_TRUE(ownership.close());
    EXPECT_FALSE(ownership.grant(DEVICE));
    EXPECT_FALSE(ownership.wait_for_grant(CLOCK));
}

// Each renderer counts itself in while it holds the engine; a second one inside would be seen. The
// supervisor moves the engine back and forth as fast as it can, the clock waits for it in the kernel.
TEST(EngineOwnership, ThreeThreadsHandTheEngineOverWithoutEverRenderingItTwoAtATime) {
    EngineOwnership ownership;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<bool> stop_device{false};
    std::atomic<long> device_renders{0};
    std::atomic<long> clock_renders{0};
    const auto render = [&](std::atomic<long>& renders) {
        if (inside.fetch_add(1) != 0) {
            overlap = true;
        }
        std::this_thread::yield();
        inside.fetch_sub(1);
        ++renders;
    };
    std::thread device([&] {
        while (!stop_device) {
            if (ownership.try_enter(DEVICE)) {
                render(device_renders);
                ownership.leave(DEVICE);
            }
        }
    });
    std::thread clock([&] {
        while (ownership.wait_for_grant(CLOCK)) {
            while (ownership.try_enter(CLOCK)) {
                render(clock_renders);
                ownership.leave(CLOCK);
            }
        }
    });

    const auto move_to = [&](EngineRenderer to) {
        ownership.revoke(to == DEVICE ? CLOCK : DEVICE);
        while (!ownership.grant(to)) {
            std::this_thread::yield();  // the one it was taken from finishes its buffer
        }
    };
    for (int round = 0; round < 2000; ++round) {
        move_to(round % 2 == 0 ? CLOCK : DEVICE);
        const long before = (round % 2 == 0 ? clock_renders : device_renders).load();
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while ((round % 2 == 0 ? clock_renders : device_renders).load() == before &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
        }
    }
    ownership.revoke(DEVICE);
    ownership.revoke(CLOCK);
    while (!ownership.close()) {
        std::this_thread::yield();
    }
    clock.join();
    stop_device = true;
    device.join();

    EXPECT_FALSE(overlap);
    EXPECT_GE(device_renders, 1000);
    EXPECT_GE(clock_renders, 1000);
}

}  // namespace
}  // namespace quillmoth::audio
