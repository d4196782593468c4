// RtAudio behind the device layer: device information mapped onto configurations, and output streams.
#include "audio/rtaudio_device_layer.hpp"

#include "dsp/nonblocking.hpp"

#include <rtaudio/RtAudio.h>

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

// Runtime errors (xruns, a server that went away) are not reported or retried.
void discard_stream_error(RtAudioError::Type, const std::string&) {}

class RtAudioOutputStream final : public OutputStream {
public:
    RtAudioOutputStream(RtAudio& audio, std::unique_ptr<OutputRenderer> renderer, std::uint32_t channels)
        : audio_(audio), renderer_(std::move(renderer)), channels_(channels) {}

    ~RtAudioOutputStream() override {
        try {
            if (audio_.isStreamRunning()) {
                audio_.abortStream();
            }
            if (audio_.isStreamOpen()) {
                audio_.closeStream();
            }
        } catch (const RtAudioError&) {
            // Nothing can be done about a stream that fails to close at teardown.
        }
    }

    std::optional<std::string> play() override {
        try {
            audio_.startStream();
        } catch (const RtAudioError& error) {
            return error.getMessage();
        }
        return std::nullopt;
    }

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
    // An API RtAudio was not built with gives a layer without devices (RtAudio itself would quietly
    // pick another one).
    explicit RtAudioDeviceLayer(RtAudio::Api api) {
        std::vector<RtAudio::Api> compiled;
        RtAudio::getCompiledApi(compiled);
        if (api != RtAudio::UNSPECIFIED && std::find(compiled.begin(), compiled.end(), api) == compiled.end()) {
            return;
        }
        try {
            audio_ = std::make_unique<RtAudio>(api);
            audio_->showWarnings(false);
        } catch (const RtAudioError&) {
            audio_.reset();
        }
    }

    std::string host_name() const override {
        return audio_ ? RtAudio::getApiName(audio_->getCurrentApi()) : std::string("none");
    }

    std::optional<std::uint32_t> default_output_device() override {
        if (!audio_) {
            return std::nullopt;
        }
        const unsigned count = audio_->getDeviceCount();
        // With no device at all RtAudio still names device 0 as the default.
        if (count == 0) {
            return std::nullopt;
        }
        const unsigned preferred = audio_->getDefaultOutputDevice();
        if (preferred < count && output_channels(preferred) > 0) {
            return preferred;
        }
        for (unsigned device = 0; device < count; ++device) {
            if (output_channels(device) > 0) {
                return device;
            }
        }
        return std::nullopt;
    }

    DeviceResult<OutputConfig> default_output_config(std::uint32_t device) override {
        const auto info = device_info(device);
        if (!info.value) {
            return {std::nullopt, info.error};
        }
        OutputConfig config;
        config.channels = info.value->outputChannels;
        config.sample_rate = default_rate(*info.value);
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
                               &RtAudioOutputStream::callback, stream.get(), &options, &discard_stream_error);
        } catch (const RtAudioError& error) {
            return {std::nullopt, error.getMessage()};
        }
        return {std::unique_ptr<OutputStream>(std::move(stream)), {}};
    }

private:
    std::unique_ptr<RtAudio> audio_;

    DeviceResult<RtAudio::DeviceInfo> device_info(std::uint32_t device) {
        if (!audio_) {
            return {std::nullopt, "no audio host"};
        }
        try {
            auto info = audio_->getDeviceInfo(device);
            if (!info.probed) {
                return {std::nullopt, "device " + std::to_string(device) + " could not be probed"};
            }
            return {std::move(info), {}};
        } catch (const RtAudioError& error) {
            return {std::nullopt, error.getMessage()};
        }
    }

    unsigned output_channels(unsigned device) {
        const auto info = device_info(device);
        return info.value ? info.value->outputChannels : 0;
    }

    std::optional<BufferSizeRange> buffer_range() const {
        if (audio_->getCurrentApi() == RtAudio::UNIX_JACK) {
            return std::nullopt;
        }
        return RTAUDIO_REQUESTABLE_BUFFER;
    }

    static std::uint32_t default_rate(const RtAudio::DeviceInfo& info) {
        if (info.preferredSampleRate != 0) {
            return info.preferredSampleRate;
        }
        const auto& rates = info.sampleRates;
        if (std::find(rates.begin(), rates.end(), 48000u) != rates.end() || rates.empty()) {
            return 48000;
        }
        return *std::max_element(rates.begin(), rates.end());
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
    const auto api = RtAudio::getCompiledApiByName(std::string(api_name));
    // An unknown name must not mean RtAudio's own choice.
    return std::make_unique<RtAudioDeviceLayer>(api == RtAudio::UNSPECIFIED ? RtAudio::RTAUDIO_DUMMY : api);
}

}  // namespace quillmoth::audio
