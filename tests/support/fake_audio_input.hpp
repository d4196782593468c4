// FakeAudioInput: an input layer whose device, configuration and failures a test sets, and whose stream it feeds.
#pragma once

#include "sampler/audio_input_layer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmoth::test {

// The test keeps the shared state and hands the layer to the microphone; the stream's sink is called on
// the test's own thread by feed(), standing in for the device thread.
struct FakeAudioInputState {
    bool has_device = true;
    std::string device_name = "Fake Mic";
    std::optional<sampler::InputConfig> default_config =
        sampler::InputConfig{1, 48000, sampler::InputSampleFormat::F32, {44100, 48000}};
    std::string default_config_error = "device vanished";  // used when default_config is empty
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;

    // Filled in by the layer.
    std::optional<sampler::InputStreamRequest> request;  // the last build request
    bool playing = false;
    bool stream_alive = false;
    sampler::InputSink* sink = nullptr;  // owned by the live stream

    // Interleaved samples of the stream's format (float, std::int16_t or std::uint16_t), delivered as
    // the device thread would.
    template <typename Sample>
    void feed(std::span<const Sample> samples) {
        sink->receive(samples);
    }
    template <typename Sample>
    void feed(const std::vector<Sample>& samples) {
        sink->receive(std::span<const Sample>(samples));
    }
};

class FakeAudioInput final : public sampler::AudioInputLayer {
public:
    explicit FakeAudioInput(std::shared_ptr<FakeAudioInputState> state) : state_(std::move(state)) {}

    std::optional<std::uint32_t> default_input_device() override {
        return state_->has_device ? std::optional<std::uint32_t>(0) : std::nullopt;
    }
    std::string device_name(std::uint32_t) override { return state_->device_name; }
    sampler::InputResult<sampler::InputConfig> default_input_config(std::uint32_t) override {
        return {state_->default_config, state_->default_config ? std::string() : state_->default_config_error};
    }
    sampler::InputResult<std::unique_ptr<sampler::InputStream>> build_input_stream(
        std::uint32_t, const sampler::InputStreamRequest& request, std::unique_ptr<sampler::InputSink> sink) override {
        state_->request = request;
        if (state_->build_error) {
            return {std::nullopt, *state_->build_error};
        }
        return {std::unique_ptr<sampler::InputStream>(new Stream(state_, std::move(sink))), {}};
    }

private:
    class Stream final : public sampler::InputStream {
    public:
        Stream(std::shared_ptr<FakeAudioInputState> state, std::unique_ptr<sampler::InputSink> sink)
            : state_(std::move(state)), sink_(std::move(sink)) {
            state_->sink = sink_.get();
            state_->stream_alive = true;
        }
        ~Stream() override {
            state_->sink = nullptr;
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
        std::shared_ptr<FakeAudioInputState> state_;
        std::unique_ptr<sampler::InputSink> sink_;
    };

    std::shared_ptr<FakeAudioInputState> state_;
};

}  // namespace quillmoth::test
