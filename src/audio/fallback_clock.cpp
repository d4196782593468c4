// Deadlines and the render loop of the fallback clock, and thread naming on each platform.
#include "audio/fallback_clock.hpp"

#include <algorithm>
#include <array>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace quillmoth::audio {

FallbackClockSchedule::Clock::duration FallbackClockSchedule::block_offset(std::uint64_t blocks) const noexcept {
    // 256 / 48000 s = 16/3 ms: exact in nanoseconds every third block, truncated in between.
    const auto nanoseconds =
        static_cast<std::int64_t>(blocks * FALLBACK_BLOCK_FRAMES * 1'000'000'000ull / sample_rate_);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds));
}

FallbackClockSchedule::Clock::time_point FallbackClockSchedule::next_deadline(Clock::time_point now) noexcept {
    ++blocks_since_start_;
    ++total_blocks_;
    auto deadline = start_ + block_offset(blocks_since_start_);
    if (now > deadline + block_offset(MAX_LAG_BLOCKS)) {
        start_ = now;
        blocks_since_start_ = 0;
        deadline = now;
    }
    return deadline;
}

bool render_fallback_clock_block(EngineOwnership& ownership, AudioEngineCore& engine) noexcept QM_NONBLOCKING {
    if (!ownership.try_enter(EngineRenderer::Clock)) {
        return false;
    }
    // The output is thrown away, so a quarter of the block at a time keeps the scratch small on the stack.
    std::array<RenderedFrame, FALLBACK_BLOCK_FRAMES / 4> scratch;
    for (std::uint32_t frame = 0; frame < FALLBACK_BLOCK_FRAMES; frame += scratch.size()) {
        engine.render_block(scratch);
    }
    ownership.leave(EngineRenderer::Clock);
    return true;
}

void run_fallback_clock(EngineOwnership& ownership, AudioEngineCore& engine) noexcept {
    using Clock = FallbackClockSchedule::Clock;
    while (ownership.wait_for_grant(EngineRenderer::Clock)) {
        FallbackClockSchedule schedule(Clock::now(), engine.sample_rate());
        const auto rest = schedule.block_offset(1) / 8;
        // The sleeps are the loop's only waits, on purpose: everything else of a turn is real-time work.
        while (render_fallback_clock_block(ownership, engine)) {
            const auto now = Clock::now();
            std::this_thread::sleep_until(std::max(schedule.next_deadline(now), now + rest));
        }
    }
}

void name_current_thread(std::string_view name) noexcept {
#ifdef _WIN32
    std::array<wchar_t, 64> wide{};
    const std::size_t length = std::min(name.size(), wide.size() - 1);
    std::copy_n(name.begin(), length, wide.begin());
    SetThreadDescription(GetCurrentThread(), wide.data());
#else
    std::array<char, 16> text{};  // the kernel's limit, terminating zero included
    const std::size_t length = std::min(name.size(), text.size() - 1);
    std::copy_n(name.begin(), length, text.begin());
    pthread_setname_np(pthread_self(), text.data());
#endif
}

}  // namespace quillmoth::audio
