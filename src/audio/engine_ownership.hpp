// EngineOwnership: which thread may render the live engine, handed between the device and the clock without locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace quillmoth::audio {

// The two threads that can render the live engine: the output device's callback and the fallback clock.
enum class EngineRenderer : std::uint32_t { Device = 1, Clock = 4 };

// Design: one atomic word holds the whole state, so a renderer learns in one compare-and-swap whether
// the engine is its own for the next buffer, and nobody ever waits for a lock:
//
//   Parked --grant(R)--> R holds --try_enter--> R renders --leave--> R holds
//     ^                    |                       |
//     |                 revoke(R)               revoke(R)
//     |                    v                       v
//     +--------------------+----- leave ------- R renders, revoked
//
//   Parked --close--> Closed, for good: nobody renders any more.
//
// Who calls what:
// - A renderer's own thread: try_enter, then leave once the buffer is done. Between the two that thread
//   alone touches the engine. When try_enter fails the device writes silence and the clock waits.
// - Any thread (the supervisor, the device's error path): revoke(R) takes the engine from R, at once when
//   R is between buffers, at R's leave when R is rendering. It never waits.
// - The supervisor alone: grant(R) hands a parked engine to R; close() at teardown.
// The engine's memory travels with the word: a renderer's writes come before its leave (release), revoke
// and grant read and write the word (acquire and release), and the next renderer's try_enter (acquire)
// sees them all. No operation allocates, and only wait_for_grant blocks (in the kernel, not spinning).
class EngineOwnership {
public:
    // The renderer's thread: true when the engine is R's and R may render one buffer now.
    bool try_enter(EngineRenderer r) noexcept {
        auto expected = holds(r);
        return state_.compare_exchange_strong(expected, renders(r), std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }

    // The renderer's thread, after a successful try_enter.
    void leave(EngineRenderer r) noexcept {
        auto expected = renders(r);
        if (!state_.compare_exchange_strong(expected, holds(r), std::memory_order_release, std::memory_order_relaxed)) {
            // Revoked while rendering: the buffer is done, so the engine is free for the next holder.
            state_.store(PARKED, std::memory_order_release);
        }
    }

    // Any thread: takes the engine from R (nothing when R does not hold it).
    void revoke(EngineRenderer r) noexcept {
        auto state = state_.load(std::memory_order_acquire);
        while (true) {
            std::uint32_t next = 0;
            if (state == holds(r)) {
                next = PARKED;
            } else if (state == renders(r)) {
                next = revoked(r);
            } else {
                return;
            }
            if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
                return;
            }
        }
    }

    // The supervisor: hands a parked engine to R and wakes a clock waiting for it; false when the engine
    // is not parked (still held, or still being rendered by the one it was revoked from).
    bool grant(EngineRenderer r) noexcept {
        auto expected = PARKED;
        if (!state_.compare_exchange_strong(expected, holds(r), std::memory_order_acq_rel, std::memory_order_relaxed)) {
            return false;
        }
        state_.notify_all();
        return true;
    }

    // Who holds the engine (idle, rendering, or finishing the buffer it was revoked in); none when it is
    // parked or closed.
    std::optional<EngineRenderer> holder() const noexcept {
        const auto state = state_.load(std::memory_order_acquire);
        if (state >= holds(EngineRenderer::Device) && state <= revoked(EngineRenderer::Device)) {
            return EngineRenderer::Device;
        }
        if (state >= holds(EngineRenderer::Clock) && state <= revoked(EngineRenderer::Clock)) {
            return EngineRenderer::Clock;
        }
        return std::nullopt;
    }
    bool parked() const noexcept { return state_.load(std::memory_order_acquire) == PARKED; }

    // The supervisor, at teardown, once the engine is parked: nobody renders it again, and a clock
    // waiting for it returns. False (and nothing changes) while it is not parked.
    bool close() noexcept {
        auto expected = PARKED;
        if (!state_.compare_exchange_strong(expected, CLOSED, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            return false;
        }
        state_.notify_all();
        return true;
    }

    // The clock thread: blocks until the engine is granted to R (true) or the ownership is closed (false).
    bool wait_for_grant(EngineRenderer r) noexcept {
        auto state = state_.load(std::memory_order_acquire);
        while (state != holds(r) && state != CLOSED) {
            // Returns once the word differs from `state`: at a grant or close (both notify), or at once
            // when a renderer's enter or leave changed it in between.
            state_.wait(state, std::memory_order_acquire);
            state = state_.load(std::memory_order_acquire);
        }
        return state != CLOSED;
    }

private:
    static constexpr std::uint32_t PARKED = 0;
    static constexpr std::uint32_t CLOSED = 7;
    static constexpr std::uint32_t holds(EngineRenderer r) noexcept { return static_cast<std::uint32_t>(r); }
    static constexpr std::uint32_t renders(EngineRenderer r) noexcept { return holds(r) + 1; }
    static constexpr std::uint32_t revoked(EngineRenderer r) noexcept { return holds(r) + 2; }

    // A 32-bit word: the size the platform's wait (a futex on Linux) works on directly.
    std::atomic<std::uint32_t> state_{PARKED};
};

}  // namespace quillmoth::audio
