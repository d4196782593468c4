// The fallback clock: 256-frame blocks at the engine's rate on absolute deadlines, its render loop and its thread name.
#pragma once

#include "audio/audio_engine_core.hpp"
#include "audio/engine_ownership.hpp"
#include "dsp/nonblocking.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace quillmoth::audio {

inline constexpr std::uint32_t FALLBACK_SAMPLE_RATE = 48000;  // the engine's rate when no device ever opened
inline constexpr std::uint32_t FALLBACK_BLOCK_FRAMES = 256;
inline constexpr std::string_view FALLBACK_THREAD_NAME = "quillmoth_audio_fallback";

// When block n (from 0) is due: start + n x 256/rate s, computed from n each time so rounding never
// accumulates and the clock keeps real time however long rendering takes. After a stall of more than
// MAX_LAG_BLOCKS blocks (a suspended machine, a debugger) the schedule starts afresh from the present
// instead of rendering the missed time in one burst of MIDI clocks and steps.
class FallbackClockSchedule {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t MAX_LAG_BLOCKS = 32;  // about 170 ms at 48 kHz

    explicit FallbackClockSchedule(Clock::time_point start, std::uint32_t sample_rate = FALLBACK_SAMPLE_RATE) noexcept
        : start_(start), sample_rate_(sample_rate) {}

    // Call after rendering a block, with the present time: the deadline to sleep until before the next.
    Clock::time_point next_deadline(Clock::time_point now) noexcept;

    std::uint64_t blocks_rendered() const noexcept { return total_blocks_; }

    Clock::duration block_offset(std::uint64_t blocks) const noexcept;

private:
    Clock::time_point start_;
    std::uint32_t sample_rate_;
    std::uint64_t blocks_since_start_ = 0;
    std::uint64_t total_blocks_ = 0;
};

// One block of the clock: 256 frames (output discarded) when the engine is the clock's, nothing (false)
// when it is not.
bool render_fallback_clock_block(EngineOwnership& ownership, AudioEngineCore& engine) noexcept QM_NONBLOCKING;

// The fallback thread's loop once the engine exists. While the engine is not the clock's it waits in the
// kernel (it never polls); from each grant on it renders a block, sleeps until that block's deadline on a
// schedule started at the grant (so the song goes on from where it stood, without catching up the time it
// was away), and so on until the engine is taken away. Returns once the ownership is closed. When
// rendering falls behind real time it still rests an eighth of a block between blocks, so a machine too
// slow for the engine slows the song down instead of keeping a core busy. Allocates, locks and throws
// nothing.
void run_fallback_clock(EngineOwnership& ownership, AudioEngineCore& engine) noexcept;

// Names the calling thread for debuggers and system monitors. Linux keeps at most 15 bytes of a thread
// name, so a longer name is cut there ("quillmoth_audio_fallback" shows as "quillmoth_audio").
void name_current_thread(std::string_view name) noexcept;

}  // namespace quillmoth::audio
