// FakeAudioHost: a device layer whose device, configurations and failures a test sets, and whose stream it pulls.
#pragma once

#include "audio/audio_device_layer.hpp"
#include "audio/output_supervisor.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmoth::test {

// For a bridge whose stream the test pulls by hand: it may wait as long as it likes between two buffers
// without the bridge taking the stream for stalled.
inline constexpr audio::OutputWatchTiming PULLED_BY_TEST{.min_stall = std::chrono::hours(1)};

// The test keeps the shared state and hands the layer to the bridge; the stream's renderer is called on
// the test's own thread by pull(), standing in for the device thread. The fields the bridge's watch thread
// reads while a test runs (the stream's state, the rescans) are atomic; set the others before the bridge
// is built, or on a bridge whose watch is stepped by the test itself.
struct FakeAudioHostState {
    std::string host_name = "fake";
    std::vector<std::string> hosts_without_devices;
    bool has_device = true;
    std::optional<audio::OutputConfig> default_config =
        audio::OutputConfig{2, 44100, audio::SampleFormat::F32, std::nullopt};
    std::string default_config_error = "device vanished";                // used when default_config is empty
    std::optional<std::vector<audio::SupportedOutputConfig>> supported;  // none: listing fails
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
    std::uint32_t default_buffer_frames = 256;  // what a stream asked for the device's default opens with
    std::optional<std::uint32_t> imposed_rate;  // a rate the stream opens with whatever was asked (JACK's)
    std::optional<audio::ThreadPriority> callback_priority = audio::ThreadPriority::RealTime;

    // Filled in by the layer.
    std::optional<audio::StreamRequest> request;  // the last build request
    std::atomic<int> rescans{0};
    std::atomic<bool> playing{false};
    std::atomic<bool> stream_alive{false};
    std::atomic<bool> stream_running{false};  // set false to make the stream report itself stopped
    std::atomic<bool> last_render_continues{true};
    std::atomic<audio::OutputRenderer*> renderer{nullptr};  // owned by the live stream

    // `samples` values of the stream's format, rendered as the device thread would.
    template <typename Sample>
    std::vector<Sample> pull(std::size_t samples) {
        std::vector<Sample> out(samples);
        last_render_continues = renderer.load()->render(out.data(), out.size());
        return out;
    }
    // The audio layer's error callback, as a server that went away raises it.
    void fail_stream() { renderer.load()->stream_failed(); }
};

class FakeAudioHost final : public audio::AudioDeviceLayer {
public:
    explicit FakeAudioHost(std::shared_ptr<FakeAudioHostState> state) : state_(std::move(state)) {}

    std::string host_name() const override { return state_->host_name; }
    std::vector<std::string> hosts_without_devices() const override { return state_->hosts_without_devices; }
    void rescan() override { ++state_->rescans; }
    std::optional<std::uint32_t> default_output_device() override {
        return state_->has_device ? std::optional<std::uint32_t>(0) : std::nullopt;
    }
    audio::DeviceResult<audio::OutputConfig> default_output_config(std::uint32_t) override {
        return {state_->default_config, state_->default_config ? std::string() : state_->default_config_error};
    }
    std::optional<std::vector<audio::SupportedOutputConfig>> supported_output_configs(std::uint32_t) override {
        return state_->supported;
    }
    audio::DeviceResult<std::unique_ptr<audio::OutputStream>> build_output_stream(
        std::uint32_t, const audio::StreamRequest& request, std::unique_ptr<audio::OutputRenderer> renderer) override {
        state_->request = request;
        if (state_->build_error) {
            return {std::nullopt, *state_->build_error};
        }
        return {std::unique_ptr<audio::OutputStream>(new Stream(state_, std::move(renderer), request)), {}};
    }

private:
    class Stream final : public audio::OutputStream {
    public:
        Stream(std::shared_ptr<FakeAudioHostState> state, std::unique_ptr<audio::OutputRenderer> renderer,
               const audio::StreamRequest& request)
            : state_(std::move(state)),
              renderer_(std::move(renderer)),
              frames_(request.buffer_frames.value_or(state_->default_buffer_frames)),
              rate_(state_->imposed_rate.value_or(request.sample_rate)) {
            state_->renderer = renderer_.get();
            state_->stream_alive = true;
            state_->stream_running = false;
        }
        ~Stream() override {
            state_->renderer = nullptr;
            state_->stream_alive = false;
            state_->playing = false;
            state_->stream_running = false;
        }
        std::optional<std::string> play() override {
            if (state_->play_error) {
                return state_->play_error;
            }
            state_->playing = true;
            state_->stream_running = true;
            return std::nullopt;
        }
        std::uint32_t buffer_frames() const override { return frames_; }
        std::uint32_t sample_rate() const override { return rate_; }
        bool running() const override { return state_->stream_running; }
        std::optional<audio::ThreadPriority> callback_priority() override { return state_->callback_priority; }

    private:
        std::shared_ptr<FakeAudioHostState> state_;
        std::unique_ptr<audio::OutputRenderer> renderer_;
        std::uint32_t frames_;
        std::uint32_t rate_;
    };

    std::shared_ptr<FakeAudioHostState> state_;
};

}  // namespace quillmoth::test
