// The fallback clock: 256-frame blocks at 48 kHz on absolute deadlines, its render loop and its thread name.
#pragma once

#include "audio/audio_engine_core.hpp"
#include "dsp/nonblocking.hpp"

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string_view>

namespace quillmoth::audio {

inline constexpr std::uint32_t FALLBACK_SAMPLE_RATE = 48000;
inline constexpr std::uint32_t FALLBACK_BLOCK_FRAMES = 256;
inline constexpr std::string_view FALLBACK_THREAD_NAME = "quillmoth_audio_fallback";

// When block n (from 0) is due: start + n x 256/48000 s, computed from n each time so rounding never
// accumulates and the clock keeps real time however long rendering takes. After a stall of more than
// MAX_LAG_BLOCKS blocks (a suspended machine, a debugger) the schedule starts afresh from the present
// instead of rendering the missed time in one burst of MIDI clocks and steps.
class FallbackClockSchedule {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t MAX_LAG_BLOCKS = 32;  // about 170 ms

    explicit FallbackClockSchedule(Clock::time_point start) noexcept : start_(start) {}

    // Call after rendering a block, with the present time: the deadline to sleep until before the next.
    Clock::time_point next_deadline(Clock::time_point now) noexcept;

    std::uint64_t blocks_rendered() const noexcept { return total_blocks_; }

    static Clock::duration block_offset(std::uint64_t blocks) noexcept;

private:
    Clock::time_point start_;
    std::uint64_t blocks_since_start_ = 0;
    std::uint64_t total_blocks_ = 0;
};

// The fallback thread's loop after its engine is built: render 256 frames (output discarded), sleep until
// the next block's deadline, until a stop is requested. Allocates, locks and throws nothing.
void run_fallback_clock_blocks(std::stop_token stop, AudioEngineCore& engine) noexcept;
// One turn of that loop without its sleep: 256 frames, then the deadline of the next block.
FallbackClockSchedule::Clock::time_point render_fallback_clock_block(
    AudioEngineCore& engine, FallbackClockSchedule& schedule) noexcept QM_NONBLOCKING;

// Names the calling thread for debuggers and system monitors. Linux keeps at most 15 bytes of a thread
// name, so a longer name is cut there ("quillmoth_audio_fallback" shows as "quillmoth_audio").
void name_current_thread(std::string_view name) noexcept;

}  // namespace quillmoth::audio
