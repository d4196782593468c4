// WAV import into the one internal sample form (mono float, 48 kHz, at most 4 s) and the mono 16-bit writer.
#pragma once

#include <bit>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmoth::sampler {

inline constexpr double WAV_TARGET_RATE_HZ = 48000.0;

// Audio loaded from a file, or the error text ("WAV OPEN ERR: ..."); an empty file is a success.
struct WavLoadResult {
    std::vector<float> samples;  // mono 48 kHz, at most SAMPLE_SLOT_CAPACITY values
    std::string error;           // empty on success
    bool ok() const noexcept { return error.empty(); }
};

// Any WAV the reader accepts (integer PCM of 8-32 bits, 32/64-bit float, extensible headers, and the
// compressed WAV encodings it decodes): integers divided by 2^(b-1)-1, mixed to mono, resampled with
// Catmull-Rom to 48 kHz, cut at 192000 samples. Reads only the frames those samples need. Anything but
// a regular file (a FIFO, a device, a folder) is refused before it is opened: "WAV OPEN ERR: not a
// regular file (a FIFO)" and the like.
// Main thread; allocates; never throws.
WavLoadResult load_wav_resampled_48k(const std::filesystem::path& path);

// Writes mono 16-bit PCM at 48 kHz, creating the parent folders; the file is created or replaced.
// Returns the error text ("DIR ERR: ", "WAV CREATE ERR: ", "WAV WRITE ERR: ", "WAV FINALIZE ERR: ")
// or nullopt on success. Main thread; never throws.
std::optional<std::string> save_wav_48k(const std::filesystem::path& path, std::span<const float> samples);

// The 16-bit value written for sample x: clamp to -1..1, times 32767, truncated toward zero (NaN writes 0).
// Inline, and the clamp works on the bits (a float's magnitude orders as its bits do), so that the
// writer's loop over a block runs in vector lanes: a compiler keeps floating-point comparisons that may
// trap in branches. The product of a clamped value never leaves -32767..32767, so the truncation needs no
// clamp of its own.
inline short wav_pcm16_from_float(float x) noexcept {
    constexpr std::uint32_t MAGNITUDE = 0x7fff'ffffu;
    constexpr std::uint32_t INFINITY_BITS = 0x7f80'0000u;  // anything above is a NaN
    constexpr std::uint32_t ONE_BITS = 0x3f80'0000u;
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t magnitude = bits & MAGNITUDE;
    std::uint32_t clamped = magnitude > ONE_BITS ? ONE_BITS : magnitude;
    clamped = magnitude > INFINITY_BITS ? 0u : clamped;
    const auto limited = std::bit_cast<float>((bits & ~MAGNITUDE) | clamped);
    return static_cast<short>(static_cast<int>(limited * 32767.0f));
}

// Catmull-Rom resampling of mono audio at `rate_hz` to 48 kHz, at most `max_length` samples:
// output k interpolates at k x rate/48000 between the neighbours (indices clamped), clamped to -1.2..1.2.
std::vector<float> resample_catmull_rom_48k(std::span<const float> mono, double rate_hz, std::size_t max_length);

}  // namespace quillmoth::sampler
