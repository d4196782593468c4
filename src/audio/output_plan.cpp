// The configuration choice of the output stream.
#include "audio/output_plan.hpp"

#include <algorithm>

namespace quillmoth::audio {

// Starts from the device's default configuration and switches to the first listed one with at
// least two channels whose rate range includes sample_rate. Without such a match the default
// stays, so the planned rate can differ from sample_rate. Only a failed default query ends without
// a plan.
OutputPlanResult choose_output_plan(AudioDeviceLayer& layer, std::uint32_t device, std::uint32_t sample_rate) {
    const auto default_config = layer.default_output_config(device);
    if (!default_config.value) {
        return {std::nullopt, "CFG ERR: " + default_config.error};
    }
    std::uint32_t channels = std::max<std::uint32_t>(default_config.value->channels, 1);
    std::uint32_t rate = default_config.value->sample_rate;
    SampleFormat format = default_config.value->format;
    std::optional<BufferSizeRange> buffer_range = default_config.value->buffer_range;

    if (const auto supported = layer.supported_output_configs(device)) {
        const auto stereo_at_rate =
            std::find_if(supported->begin(), supported->end(), [sample_rate](const SupportedOutputConfig& c) {
                return c.channels >= 2 && c.min_sample_rate <= sample_rate && sample_rate <= c.max_sample_rate;
            });
        // All four values change together, so format and buffer range belong to the same entry as
        // the channel count.
        if (stereo_at_rate != supported->end()) {
            channels = stereo_at_rate->channels;
            format = stereo_at_rate->format;
            buffer_range = stereo_at_rate->buffer_range;
            rate = sample_rate;
        }
    }

    OutputPlan plan;
    plan.request.channels = channels;
    plan.request.sample_rate = rate;
    // Any format other than I16 or U16 is requested as F32.
    plan.request.format = (format == SampleFormat::I16 || format == SampleFormat::U16) ? format : SampleFormat::F32;
    if (buffer_range) {
        // A range stated the wrong way round is read as the span between its two ends.
        const auto low = std::min(buffer_range->min_frames, buffer_range->max_frames);
        const auto high = std::max(buffer_range->min_frames, buffer_range->max_frames);
        // std::clamp requires low <= high, hence the ordering above: a range stated as 512 to 128
        // gives low 128 and high 512.
        plan.request.buffer_frames = std::clamp(PREFERRED_BUFFER_FRAMES, low, high);
    }
    return {plan, {}};
}

}  // namespace quillmoth::audio
