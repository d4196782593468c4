// RtAudio behind the device layer: device information mapped onto configurations, and output streams.
#include "audio/rtaudio_device_layer.hpp"

#include "dsp/nonblocking.hpp"
#include "sampler/rtaudio_host.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <thread>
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

// RtAudio's error callback carries no user data, so the layer keeps the one output stream it reports
// for. A process has one output stream at a time: a replaced stream is closed before the next opens.
class RtAudioOutputStream;
std::atomic<RtAudioOutputStream*> reporting_stream{nullptr};

class RtAudioOutputStream final : public OutputStream {
public:
    RtAudioOutputStream(RtAudio& audio, std::unique_ptr<OutputRenderer> renderer, std::uint32_t channels,
                        std::size_t sample_bytes)
        : audio_(audio), renderer_(std::move(renderer)), channels_(channels), sample_bytes_(sample_bytes) {}

    ~RtAudioOutputStream() override {
        RtAudioOutputStream* self = this;
        reporting_stream.compare_exchange_strong(self, nullptr);
        sampler::close_rtaudio_stream(audio_);
    }

    // Called once the stream is open, with what it opened with.
    void opened(std::uint32_t frames, std::uint32_t rate) noexcept {
        frames_ = frames;
        rate_ = rate;
        reporting_stream.store(this);
    }

    // With an error callback RtAudio reports a failed start there instead of throwing.
    std::optional<std::string> play() override {
        if (auto error = sampler::start_rtaudio_stream(audio_)) {
            return error;
        }
        if (failed_.load(std::memory_order_acquire)) {
            return first_error_ready_.load(std::memory_order_acquire) ? std::string(first_error_.data())
                                                                      : std::string("the stream failed as it started");
        }
        return std::nullopt;
    }
    std::uint32_t buffer_frames() const override { return frames_; }
    std::uint32_t sample_rate() const override { return rate_; }
    // RtAudio marks a stream its JACK server shut down as closed (from a thread of its own).
    bool running() const override { return audio_.isStreamRunning(); }

    std::optional<ThreadPriority> callback_priority() override {
        if (!priority_ && callback_thread_known_.load(std::memory_order_acquire)) {
            priority_ = raise_thread_priority(callback_thread_);
        }
        return priority_;
    }

    static int callback(void* output, void* /*input*/, unsigned int frames, double /*stream_time*/,
                        RtAudioStreamStatus /*status*/, void* user) QM_NONBLOCKING {
        auto* self = static_cast<RtAudioOutputStream*>(user);
        if (!self->callback_thread_known_.load(std::memory_order_relaxed)) {
            self->callback_thread_ = current_thread_handle();
            self->callback_thread_known_.store(true, std::memory_order_release);
        }
        const std::size_t samples = static_cast<std::size_t>(frames) * self->channels_;
        if (self->failed_.load(std::memory_order_acquire)) {
            std::memset(output, 0, samples * self->sample_bytes_);
            return ABORT_STREAM;
        }
        // A stream the bridge has given up stops here: RtAudio aborts it from this thread, which then
        // waits instead of calling back as fast as a dead server refuses the audio.
        return self->renderer_->render(output, samples) ? CONTINUE_STREAM : ABORT_STREAM;
    }

    // RtAudio's error callback (a server gone, a device unplugged): any thread, RtAudio's locks held.
    static void report_error(RtAudioError::Type /*type*/, const std::string& message) {
        auto* self = reporting_stream.load();
        if (self == nullptr) {
            return;
        }
        if (!self->failed_.exchange(true, std::memory_order_acq_rel)) {
            const std::size_t length = std::min(message.size(), self->first_error_.size() - 1);
            std::memcpy(self->first_error_.data(), message.data(), length);
            self->first_error_ready_.store(true, std::memory_order_release);
        }
        self->renderer_->stream_failed();
    }

private:
    static constexpr int CONTINUE_STREAM = 0;
    static constexpr int ABORT_STREAM = 2;

    RtAudio& audio_;
    std::unique_ptr<OutputRenderer> renderer_;
    std::uint32_t channels_;
    std::size_t sample_bytes_;
    std::uint32_t frames_ = 0;
    std::uint32_t rate_ = 0;
    std::atomic<bool> failed_{false};
    std::array<char, 160> first_error_{};  // the first error's text, zero-terminated, once ready
    std::atomic<bool> first_error_ready_{false};
    std::atomic<bool> callback_thread_known_{false};
    std::thread::native_handle_type callback_thread_{};
    std::optional<ThreadPriority> priority_;
};

class RtAudioDeviceLayer final : public AudioDeviceLayer {
public:
    explicit RtAudioDeviceLayer(RtAudio::Api api) : api_(api) { rescan(); }

    std::string host_name() const override {
        return audio_ ? RtAudio::getApiName(audio_->getCurrentApi()) : std::string("none");
    }

    std::vector<std::string> hosts_without_devices() const override { return hosts_without_devices_; }

    void rescan() override {
        audio_.reset();  // one RtAudio at a time: the old one's client goes before the new one probes
        auto host = sampler::open_rtaudio_host(api_);
        audio_ = std::move(host.audio);
        hosts_without_devices_ = std::move(host.apis_without_devices);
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
        std::size_t sample_bytes = sizeof(float);
        switch (request.format) {
            case SampleFormat::I16:
                format = RTAUDIO_SINT16;
                sample_bytes = sizeof(std::int16_t);
                break;
            case SampleFormat::U16: return {std::nullopt, "RtAudio has no unsigned 16-bit samples"};
            default: break;
        }
        auto stream =
            std::make_unique<RtAudioOutputStream>(*audio_, std::move(renderer), request.channels, sample_bytes);
        RtAudio::StreamParameters parameters;
        parameters.deviceId = device;
        parameters.nChannels = request.channels;
        RtAudio::StreamOptions options;
        options.streamName = STREAM_NAME;
        // RtAudio's ALSA and PulseAudio threads announce on standard error whether they got real time when
        // asked through the flag; there the stream raises its callback thread itself (callback_priority).
        const auto api = audio_->getCurrentApi();
        if (api != RtAudio::LINUX_ALSA && api != RtAudio::LINUX_PULSE) {
            options.flags |= RTAUDIO_SCHEDULE_REALTIME;
            options.priority = AUDIO_REALTIME_PRIORITY;
        }
        unsigned int frames = request.buffer_frames.value_or(0);
        try {
            audio_->openStream(&parameters, nullptr, format, request.sample_rate, &frames,
                               &RtAudioOutputStream::callback, stream.get(), &options,
                               &RtAudioOutputStream::report_error);
        } catch (const RtAudioError& error) {
            return {std::nullopt, error.getMessage()};
        }
        stream->opened(frames, audio_->getStreamSampleRate());
        return {std::unique_ptr<OutputStream>(std::move(stream)), {}};
    }

private:
    RtAudio::Api api_;
    std::shared_ptr<RtAudio> audio_;
    std::vector<std::string> hosts_without_devices_;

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
