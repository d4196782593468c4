// The audio input layer the microphone talks to: default input device, its configuration and input streams.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmoth::sampler {

// The sample types an input stream can be built with. `Other` is any native format without a conversion
// of our own (24/32-bit integers, 64-bit float); such devices are opened as F32.
enum class InputSampleFormat : std::uint8_t { F32, I16, U16, Other };

// What the device proposes when asked for its default input configuration.
struct InputConfig {
    std::uint32_t channels = 0;     // 0 is passed on as the device reported it; the microphone counts it as 1
    std::uint32_t sample_rate = 0;  // the device's own rate
    InputSampleFormat format = InputSampleFormat::F32;
    std::vector<std::uint32_t> offered_rates;  // every rate the device can be opened at; empty: only sample_rate
};

// The stream the microphone asks for. The buffer size is the device's own.
struct InputStreamRequest {
    std::uint32_t channels = 1;
    std::uint32_t sample_rate = 48000;
    InputSampleFormat format = InputSampleFormat::F32;  // F32, I16 or U16
};

// What the device thread calls for every input buffer: interleaved frames of the stream's channel count,
// through the overload of the stream's format. Device thread only; must not allocate, lock, block or throw.
class InputSink {
public:
    virtual ~InputSink() = default;
    virtual void receive(std::span<const float> samples) noexcept = 0;
    virtual void receive(std::span<const std::int16_t> samples) noexcept = 0;
    virtual void receive(std::span<const std::uint16_t> samples) noexcept = 0;
};

// A built input stream. It owns the sink it calls; destroying the stream stops it, closes the device and
// joins the device thread before the sink goes. A stream stays valid when its layer is destroyed first.
class InputStream {
public:
    virtual ~InputStream() = default;
    // Starts the callbacks. The error text on failure, nullopt on success.
    virtual std::optional<std::string> play() = 0;
};

// A value from the input layer, or the layer's error text.
template <typename T>
struct InputResult {
    std::optional<T> value;
    std::string error;
};

// One audio host's inputs (RtAudio's chosen API, or a test double). Main thread only; never throws.
class AudioInputLayer {
public:
    virtual ~AudioInputLayer() = default;

    // The default input device, as an id the other calls accept; none when the host has no input.
    virtual std::optional<std::uint32_t> default_input_device() = 0;
    // The device's name as the host shows it ("" when it cannot be read).
    virtual std::string device_name(std::uint32_t device) = 0;
    virtual InputResult<InputConfig> default_input_config(std::uint32_t device) = 0;
    // Builds (but does not start) a stream. On failure the sink is destroyed and the error returned.
    virtual InputResult<std::unique_ptr<InputStream>> build_input_stream(std::uint32_t device,
                                                                         const InputStreamRequest& request,
                                                                         std::unique_ptr<InputSink> sink) = 0;
};

}  // namespace quillmoth::sampler
