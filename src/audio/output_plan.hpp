// Choosing the output stream for a device: channels, sample rate, sample format and buffer size.
#pragma once

#include "audio/audio_device_layer.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillmoth::audio {

inline constexpr std::uint32_t PREFERRED_SAMPLE_RATE = 48000;
inline constexpr std::uint32_t PREFERRED_BUFFER_FRAMES = 256;

struct OutputPlan {
    StreamRequest request;  // what the stream is built with
};

// The plan, or the reason the device cannot be used ("CFG ERR: {error}").
struct OutputPlanResult {
    std::optional<OutputPlan> plan;
    std::string failure_reason;
};

// The device's default output configuration (0 channels counted as 1), replaced by the first supported
// configuration with at least 2 channels whose rate range holds `sample_rate` (then at that rate): 48000
// for a first stream, the engine's own rate for a stream that replaces a lost one. A stated buffer range
// gives a fixed buffer of clamp(256, min, max); none gives the device's default buffer. 16-bit signed and
// unsigned formats are kept; every other format is opened as F32.
OutputPlanResult choose_output_plan(AudioDeviceLayer& layer, std::uint32_t device,
                                    std::uint32_t sample_rate = PREFERRED_SAMPLE_RATE);

}  // namespace quillmoth::audio
