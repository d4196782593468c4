// RtAudio behind the input layer: device information mapped onto an input configuration, and input streams.
#include "sampler/rtaudio_input_layer.hpp"

#include "sampler/rtaudio_host.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace quillmoth::sampler {
namespace {

// Adapts RtAudio's devices and capture callback to the input layer's interface. RtAudioInputLayer
// opens one RtAudio instance and turns its probes into names and configurations.
// build_input_stream makes an RtAudioInputStream, opens RtAudio's stream with that object as the
// callback's user data, and hands it to the caller. Audio flows after play: RtAudio calls
// callback, which views the buffer as a span and passes it to the sink.
constexpr const char* STREAM_NAME = "quillmoth_mic";

// RtAudio holds this object's raw address while the stream is open, so the object must neither
// move nor be freed before the stream is closed.
class RtAudioInputStream final : public InputStream {
public:
    RtAudioInputStream(std::shared_ptr<RtAudio> audio, std::unique_ptr<InputSink> sink, std::uint32_t channels,
                       InputSampleFormat format)
        : audio_(std::move(audio)), sink_(std::move(sink)), channels_(channels), format_(format) {}

    // The body runs before the members are destroyed, so the callback has stopped by the time
    // sink_ goes away.
    ~RtAudioInputStream() override { close_rtaudio_stream(*audio_); }

    std::optional<std::string> play() override { return start_rtaudio_stream(*audio_); }

    static int callback(void* /*output*/, void* input, unsigned int frames, double /*stream_time*/,
                        RtAudioStreamStatus /*status*/, void* user) {
        auto* self = static_cast<RtAudioInputStream*>(user);
        // Without input there is nothing to deliver. Returning 0 keeps the stream running, where a
        // nonzero value would ask RtAudio to stop it.
        if (input == nullptr) {
            return 0;
        }
        // Samples are interleaved, so the span counts values: 512 stereo frames make 1024.
        const std::size_t count = static_cast<std::size_t>(frames) * self->channels_;
        // format_ must match the format given to openStream, or the cast would read the buffer as
        // the wrong type. build_input_stream sets both from the same request and stores only I16
        // or F32.
        switch (self->format_) {
            case InputSampleFormat::I16:
                self->sink_->receive(std::span<const std::int16_t>(static_cast<const std::int16_t*>(input), count));
                break;
            default: self->sink_->receive(std::span<const float>(static_cast<const float*>(input), count)); break;
        }
        return 0;
    }

private:
    std::shared_ptr<RtAudio> audio_;
    std::unique_ptr<InputSink> sink_;
    std::uint32_t channels_;
    InputSampleFormat format_;
};

class RtAudioInputLayer final : public AudioInputLayer {
public:
    explicit RtAudioInputLayer(RtAudio::Api api) : audio_(open_rtaudio(api)) {}

    std::optional<std::uint32_t> default_input_device() override {
        return default_rtaudio_device(audio_.get(), RtAudioDirection::Input);
    }

    std::string device_name(std::uint32_t device) override {
        const auto probe = probe_rtaudio_device(audio_.get(), device);
        // An empty name also results when the device cannot be probed.
        return probe.info ? probe.info->name : std::string();
    }

    InputResult<InputConfig> default_input_config(std::uint32_t device) override {
        const auto probe = probe_rtaudio_device(audio_.get(), device);
        if (!probe.info) {
            return {std::nullopt, probe.error};
        }
        InputConfig config;
        config.channels = probe.info->inputChannels;
        config.sample_rate = default_rtaudio_rate(*probe.info);
        config.format = default_format(probe.info->nativeFormats);
        // The list may be empty while sample_rate still holds 48000, the fallback for a device
        // that lists no rates.
        config.offered_rates.assign(probe.info->sampleRates.begin(), probe.info->sampleRates.end());
        return {std::move(config), {}};
    }

    InputResult<std::unique_ptr<InputStream>> build_input_stream(std::uint32_t device,
                                                                 const InputStreamRequest& request,
                                                                 std::unique_ptr<InputSink> sink) override {
        // The other methods leave a null instance to the shared helpers; this one uses audio_
        // directly and has to check it first.
        if (!audio_) {
            return {std::nullopt, "no audio host"};
        }
        RtAudioFormat format = RTAUDIO_FLOAT32;
        switch (request.format) {
            case InputSampleFormat::I16: format = RTAUDIO_SINT16; break;
            case InputSampleFormat::U16: return {std::nullopt, "RtAudio has no unsigned 16-bit samples"};
            // F32 and Other are both captured as float, with RtAudio converting from the device's
            // own format.
            default: break;
        }
        // The object is created before the stream is opened because openStream needs its address.
        // Moving the unique_ptr on return leaves that address unchanged.
        auto stream = std::make_unique<RtAudioInputStream>(
            audio_, std::move(sink), request.channels,
            request.format == InputSampleFormat::I16 ? InputSampleFormat::I16 : InputSampleFormat::F32);
        RtAudio::StreamParameters parameters;
        parameters.deviceId = device;
        parameters.nChannels = request.channels;
        RtAudio::StreamOptions options;
        options.streamName = STREAM_NAME;
        // openStream may overwrite this with the size it settles on. The value is not kept, as
        // each callback brings its own frame count.
        unsigned int frames = audio_->getCurrentApi() == RtAudio::UNIX_JACK ? 0 : RTAUDIO_INPUT_BUFFER_FRAMES;
        try {
            // The null first argument means no output, so the stream only captures.
            audio_->openStream(nullptr, &parameters, format, request.sample_rate, &frames,
                               &RtAudioInputStream::callback, stream.get(), &options, &discard_rtaudio_error);
        } catch (const RtAudioError& error) {
            // The new stream object is destroyed on this return together with the sink it took
            // over, so another attempt needs a new sink.
            return {std::nullopt, error.getMessage()};
        }
        return {std::unique_ptr<InputStream>(std::move(stream)), {}};
    }

private:
    std::shared_ptr<RtAudio> audio_;

    static InputSampleFormat default_format(RtAudioFormat native) {
        // The formats are bit flags. A device with 16-bit and 32-bit integers gives I16, one with
        // only 24-bit gives Other, and one that reports nothing is treated as float.
        if ((native & RTAUDIO_FLOAT32) != 0 || native == 0) {
            return InputSampleFormat::F32;
        }
        if ((native & RTAUDIO_SINT16) != 0) {
            return InputSampleFormat::I16;
        }
        return InputSampleFormat::Other;
    }
};

}  // namespace

std::unique_ptr<AudioInputLayer> make_rtaudio_input_layer() {
    // The search through the compiled APIs runs inside this constructor, so devices are already
    // being counted here.
    return std::make_unique<RtAudioInputLayer>(RtAudio::UNSPECIFIED);
}

std::unique_ptr<AudioInputLayer> make_rtaudio_input_layer(std::string_view api_name) {
    return std::make_unique<RtAudioInputLayer>(rtaudio_api_named(api_name));
}

}  // namespace quillmoth::sampler
