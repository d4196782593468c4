// FakeAudioHost: a device layer whose device, configurations and failures a test sets, and whose stream it pulls.
#pragma once

#include "audio/audio_device_layer.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmoth::test {

// The test keeps the shared state and hands the layer to the bridge; the stream's renderer is called on
// the test's own thread by pull(), standing in for the device thread.
struct FakeAudioHostState {
    std::string host_name = "fake";
    bool has_device = true;
    std::optional<audio::OutputConfig> default_config =
        audio::OutputConfig{2, 44100, audio::SampleFormat::F32, std::nullopt};
    std::string default_config_error = "device vanished";                // used when default_config is empty
    std::optional<std::vector<audio::SupportedOutputConfig>> supported;  // none: listing fails
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;

    // Filled in by the layer.
    std::optional<audio::StreamRequest> request;  // the last build request
    bool playing = false;
    bool stream_alive = false;
    audio::OutputRenderer* renderer = nullptr;  // owned by the live stream

    // `samples` values of the stream's format, rendered as the device thread would.
    template <typename Sample>
    std::vector<Sample> pull(std::size_t samples) {
        std::vector<Sample> out(samples);
        renderer->render(out.data(), out.size());
        return out;
    }
};

class FakeAudioHost final : public audio::AudioDeviceLayer {
public:
    explicit FakeAudioHost(std::shared_ptr<FakeAudioHostState> state) : state_(std::move(state)) {}

    std::string host_name() const override { return state_->host_name; }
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
        return {std::unique_ptr<audio::OutputStream>(new Stream(state_, std::move(renderer))), {}};
    }

private:
    class Stream final : public audio::OutputStream {
    public:
        Stream(std::shared_ptr<FakeAudioHostState> state, std::unique_ptr<audio::OutputRenderer> renderer)
            : state_(std::move(state)), renderer_(std::move(renderer)) {
            state_->renderer = renderer_.get();
            state_->stream_alive = true;
        }
        ~Stream() override {
            state_->renderer = nullptr;
            state_->stream_alive = false;
            state_->playing = false;
        }
        std::optional<std::string> play() override {
            if (state_->play_error) {
                return state_->play_error;
            }
            state_->playing = true;
            return std::nullopt;
        }

    private:
        std::shared_ptr<FakeAudioHostState> state_;
        std::unique_ptr<audio::OutputRenderer> renderer_;
    };

    std::shared_ptr<FakeAudioHostState> state_;
};

}  // namespace quillmoth::test
