// Opening the output stream with the live engine, the fallback clock thread, and the main thread's ends.
#include "audio/audio_bridge.hpp"

#include "audio/audio_engine_core.hpp"
#include "audio/fallback_clock.hpp"
#include "audio/output_plan.hpp"
#include "audio/output_sample_conversion.hpp"
#include "audio/rtaudio_device_layer.hpp"
#include "dsp/nonblocking.hpp"
#include "state/engine_rings.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

namespace quillmoth::audio {
namespace {

// The live engine inside the device callback: one engine frame per group of `channels` samples.
class EngineOutputRenderer final : public OutputRenderer {
public:
    EngineOutputRenderer(AudioEngineCore engine, SampleFormat format, std::uint32_t channels)
        : engine_(std::move(engine)), format_(format), channels_(channels) {}

    void render(void* samples, std::size_t sample_count) noexcept QM_NONBLOCKING override {
        const auto next_frame = [this] { return engine_.render_stereo_frame_with_stems(); };
        switch (format_) {
            case SampleFormat::I16:
                fill_interleaved(std::span(static_cast<std::int16_t*>(samples), sample_count), channels_, next_frame);
                break;
            case SampleFormat::U16:
                fill_interleaved(std::span(static_cast<std::uint16_t*>(samples), sample_count), channels_, next_frame);
                break;
            default:
                fill_interleaved(std::span(static_cast<float*>(samples), sample_count), channels_, next_frame);
                break;
        }
    }

private:
    AudioEngineCore engine_;
    SampleFormat format_;
    std::uint32_t channels_;
};

const char* stream_failure_prefix(SampleFormat format) {
    switch (format) {
        case SampleFormat::I16: return "STREAM I16: ";
        case SampleFormat::U16: return "STREAM U16: ";
        default: return "STREAM F32: ";
    }
}

std::string upper_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The fallback thread: its own engine, then 256 frames a block, each block due at an absolute deadline.
void run_fallback_clock(std::stop_token stop, state::EngineSideEnds ends) {
    name_current_thread(FALLBACK_THREAD_NAME);
    AudioEngineCore engine(FALLBACK_SAMPLE_RATE, std::move(ends));
    run_fallback_clock_blocks(stop, engine);
}

}  // namespace

AudioBridge::AudioBridge() : AudioBridge(make_rtaudio_device_layer()) {}

AudioBridge::AudioBridge(std::unique_ptr<AudioDeviceLayer> layer) : layer_(std::move(layer)) {
    (void)open_device_stream();
}

AudioBridge::~AudioBridge() = default;

bool AudioBridge::open_device_stream() {
    auto rings = state::make_engine_rings(state::LIVE_RING_CAPACITIES);
    const std::string host = upper_case(layer_->host_name());
    const auto device = layer_->default_output_device();
    if (!device) {
        start_fallback_clock("NO AUDIO DEVICE");
        return false;
    }
    const auto plan = choose_output_plan(*layer_, *device);
    if (!plan.plan) {
        start_fallback_clock(plan.failure_reason);
        return false;
    }
    const StreamRequest& request = plan.plan->request;
    auto renderer = std::make_unique<EngineOutputRenderer>(
        AudioEngineCore(request.sample_rate, std::move(rings.engine)), request.format, request.channels);
    auto built = layer_->build_output_stream(*device, request, std::move(renderer));
    if (!built.value) {
        start_fallback_clock(stream_failure_prefix(request.format) + built.error);
        return false;
    }
    if (const auto error = (*built.value)->play()) {
        built.value->reset();
        start_fallback_clock("PLAY ERR: " + *error);
        return false;
    }
    stream_ = std::move(*built.value);
    commands_ = std::move(rings.host.commands);
    sample_chunks_ = std::move(rings.host.sample_chunks);
    telemetry_ = std::move(rings.host.telemetry);
    midi_out_ = std::move(rings.host.midi_out);
    status_ = host + " " + std::to_string(request.sample_rate / 1000) + "kHz/" +
              std::to_string(plan.plan->shown_buffer_frames) + "f";
    return true;
}

void AudioBridge::start_fallback_clock(const std::string& reason) {
    // Nothing of the failed attempt is reused: fresh rings, and the thread builds its own engine.
    auto rings = state::make_engine_rings(state::LIVE_RING_CAPACITIES);
    commands_ = std::move(rings.host.commands);
    sample_chunks_ = std::move(rings.host.sample_chunks);
    telemetry_ = std::move(rings.host.telemetry);
    midi_out_ = std::move(rings.host.midi_out);
    status_ = "CLOCK (" + reason + ")";
    try {
        fallback_ = std::jthread(run_fallback_clock, std::move(rings.engine));
    } catch (const std::system_error& error) {
        fallback_thread_error_ = error.what();
    }
}

void AudioBridge::send(const state::EngineCommand& command) {
    outbox_.queue_command(command);
    push_waiting();
}

void AudioBridge::send_all(std::span<const state::EngineCommand> commands) {
    outbox_.queue_commands(commands);
    push_waiting();
}

void AudioBridge::upload_sample_slot(std::uint8_t slot, std::span<const float> samples) {
    outbox_.queue_upload(slot, samples);
    push_waiting();
}

void AudioBridge::push_waiting() { (void)outbox_.push_into(sample_chunks_, commands_); }

bool AudioBridge::poll_telemetry() {
    bool arrived = false;
    while (telemetry_.pop(*latest_)) {
        arrived = true;
    }
    return arrived;
}

}  // namespace quillmoth::audio
