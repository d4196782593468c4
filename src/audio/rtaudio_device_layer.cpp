// RtAudio behind the device layer: device information mapped onto configurations, and output streams.
#include "audio/rtaudio_device_layer.hpp"

#include "dsp/nonblocking.hpp"
#include "sampler/rtaudio_host.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quillmoth::audio {
namespace {

constexpr const char* STREAM_NAME = "quillmoth";

// Best first: the engine renders floats, and 16-bit signed is the common hardware format.
constexpr std::array<std::pair<RtAudioFormat, SampleFormat>, 6> FORMAT_PREFERENCE = {{
    {RTAUDIO_FLOAT32, SampleFormat::F32},
    {RTAUDIO_SINT16, SampleFormat::I16},
    {RTAUDIO_SINT32, SampleFormat::Other},
    {RTAUDIO_SINT24, SampleFormat::Other},
    {RTAUDIO_FLOAT64, SampleFormat::Other},
    {RTAUDIO_SINT8, SampleFormat::Other},
}};

class RtAudioOutputStream final : public OutputStream {
public:
    RtAudioOutputStream(RtAudio& audio, std::unique_ptr<OutputRenderer> renderer, std::uint32_t channels)
        : audio_(audio), renderer_(std::move(renderer)), channels_(channels) {}

    ~RtAudioOutputStream() override { sampler::close_rtaudio_stream(audio_); }

    std::optional<std::string> play() override { return sampler::start_rtaudio_stream(audio_); }

    static int callback(void* output, void* /*input*/, unsigned int frames, double /*stream_time*/,
                        RtAudioStreamStatus /*status*/, void* user) QM_NONBLOCKING {
        auto* self = static_cast<RtAudioOutputStream*>(user);
        self->renderer_->render(output, static_cast<std::size_t>(frames) * self->channels_);
        return 0;
    }

private:
    RtAudio& audio_;
    std::unique_ptr<OutputRenderer> renderer_;
    std::uint32_t channels_;
};

class RtAudioDeviceLayer final : public AudioDeviceLayer {
public:
    explicit RtAudioDeviceLayer(RtAudio::Api api) : audio_(sampler::open_rtaudio(api)) {}

    std::string host_name() const override {
        return audio_ ? RtAudio::getApiName(audio_->getCurrentApi()) : std::string("none");
    }

    std::optional<std::uint32_t> default_output_device() override {
        return sampler::default_rtaudio_device(audio_.get(), sampler::RtAudioDirection::Output);
    }

    DeviceResult<OutputConfig> default_output_config(std::uint32_t device) override {
        const auto info = device_info(device);
        if (!info.value) {
            return {std::nullopt, info.error};
        }
        OutputConfig config;
        config.channels = info.value->outputChannels;
        config.sample_rate = sampler::default_rtaudio_rate(*info.value);
        config.format = default_format(info.value->nativeFormats);
        config.buffer_range = buffer_range();
        return {config, {}};
    }

    std::optional<std::vector<SupportedOutputConfig>> supported_output_configs(std::uint32_t device) override {
        const auto info = device_info(device);
        if (!info.value) {
            return std::nullopt;
        }
        std::vector<SupportedOutputConfig> configs;
        for (const auto& [native, format] : FORMAT_PREFERENCE) {
            if ((info.value->nativeFormats & native) == 0) {
                continue;
            }
            for (const unsigned rate : info.value->sampleRates) {
                configs.push_back({info.value->outputChannels, rate, rate, format, buffer_range()});
            }
        }
        return configs;
    }

    DeviceResult<std::unique_ptr<OutputStream>> build_output_stream(std::uint32_t device, const StreamRequest& request,
                                                                    std::unique_ptr<OutputRenderer> renderer) override {
        if (!audio_) {
            return {std::nullopt, "no audio host"};
        }
        RtAudioFormat format = RTAUDIO_FLOAT32;
        switch (request.format) {
            case SampleFormat::I16: format = RTAUDIO_SINT16; break;
            case SampleFormat::U16: return {std::nullopt, "RtAudio has no unsigned 16-bit samples"};
            default: break;
        }
        auto stream = std::make_unique<RtAudioOutputStream>(*audio_, std::move(renderer), request.channels);
        RtAudio::StreamParameters parameters;
        parameters.deviceId = device;
        parameters.nChannels = request.channels;
        RtAudio::StreamOptions options;
        options.streamName = STREAM_NAME;
        unsigned int frames = request.buffer_frames.value_or(0);
        try {
            audio_->openStream(&parameters, nullptr, format, request.sample_rate, &frames,
                               &RtAudioOutputStream::callback, stream.get(), &options, &sampler::discard_rtaudio_error);
        } catch (const RtAudioError& error) {
            return {std::nullopt, error.getMessage()};
        }
        return {std::unique_ptr<OutputStream>(std::move(stream)), {}};
    }

private:
    std::shared_ptr<RtAudio> audio_;

    DeviceResult<RtAudio::DeviceInfo> device_info(std::uint32_t device) {
        auto probe = sampler::probe_rtaudio_device(audio_.get(), device);
        return {std::move(probe.info), std::move(probe.error)};
    }

    std::optional<BufferSizeRange> buffer_range() const {
        if (audio_->getCurrentApi() == RtAudio::UNIX_JACK) {
            return std::nullopt;
        }
        return RTAUDIO_REQUESTABLE_BUFFER;
    }

    static SampleFormat default_format(RtAudioFormat native) {
        if ((native & RTAUDIO_FLOAT32) != 0 || native == 0) {
            return SampleFormat::F32;
        }
        if ((native & RTAUDIO_SINT16) != 0) {
            return SampleFormat::I16;
        }
        return SampleFormat::Other;
    }
};

}  // namespace

std::unique_ptr<AudioDeviceLayer> make_rtaudio_device_layer() {
    return std::make_unique<RtAudioDeviceLayer>(RtAudio::UNSPECIFIED);
}

std::unique_ptr<AudioDeviceLayer> make_rtaudio_device_layer(std::string_view api_name) {
    return std::make_unique<RtAudioDeviceLayer>(sampler::rtaudio_api_named(api_name));
}

}  // namespace quillmoth::audio
