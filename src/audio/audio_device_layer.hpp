// The audio device layer the bridge talks to: host, default output device, its configurations and streams.
#pragma once

#include "audio/thread_priority.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmoth::audio {

// The sample types an output stream can be built with. `Other` is any native format the bridge has no
// conversion of its own for (24/32-bit integers, 64-bit float); such configurations are opened as F32.
enum class SampleFormat : std::uint8_t { F32, I16, U16, Other };

struct BufferSizeRange {
    std::uint32_t min_frames = 0;
    std::uint32_t max_frames = 0;
};

// What the device proposes when asked for its default output configuration.
struct OutputConfig {
    std::uint32_t channels = 0;  // 0 is passed on as the device reported it; the bridge counts it as 1
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
    std::optional<BufferSizeRange> buffer_range;  // none: the device states no limits, only its own default
};

// One entry of the device's list of supported output configurations.
struct SupportedOutputConfig {
    std::uint32_t channels = 0;
    std::uint32_t min_sample_rate = 0;
    std::uint32_t max_sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
    std::optional<BufferSizeRange> buffer_range;
};

// The stream the bridge asks for.
struct StreamRequest {
    std::uint32_t channels = 2;
    std::uint32_t sample_rate = 48000;
    SampleFormat format = SampleFormat::F32;     // F32, I16 or U16
    std::optional<std::uint32_t> buffer_frames;  // none: the device's default buffer
};

// What the device thread calls for every output buffer: `samples` values of the stream's format
// (float, std::int16_t or std::uint16_t), interleaved in groups of the stream's channel count. It returns
// false once the stream has been given up: the layer then stops calling it (the stream stops by itself),
// so a dead stream's thread never spins. Device thread only; must not allocate, lock, block or throw.
//
// stream_failed() is the audio layer reporting a runtime error of the stream (a server that went away):
// it may come on any thread, the device's included, and more than once. Same rules as render().
class OutputRenderer {
public:
    virtual ~OutputRenderer() = default;
    virtual bool render(void* samples, std::size_t sample_count) noexcept = 0;
    virtual void stream_failed() noexcept = 0;
};

// A built output stream. It owns the renderer it calls; destroying the stream stops it and joins the
// device thread before the renderer goes. One thread uses it at a time.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    // Starts the callbacks. The error text on failure, nullopt on success.
    virtual std::optional<std::string> play() = 0;
    // What the stream really opened with, which can differ from the request (JACK imposes its period and
    // rate on every client).
    virtual std::uint32_t buffer_frames() const = 0;
    virtual std::uint32_t sample_rate() const = 0;
    // False once a playing stream has stopped by itself (its server closed it).
    virtual bool running() const = 0;
    // The scheduling of the thread that calls the renderer, asking for real time first where the audio
    // layer did not get it: none until that thread has called once. The thread must still be running.
    virtual std::optional<ThreadPriority> callback_priority() = 0;
};

// A value from the device layer, or the layer's error text.
template <typename T>
struct DeviceResult {
    std::optional<T> value;
    std::string error;
};

// One audio host (RtAudio's chosen API, or a test double). One thread at a time; never throws.
class AudioDeviceLayer {
public:
    virtual ~AudioDeviceLayer() = default;

    // The host's own short name ("jack", "pulse", "alsa" ...); the bridge shows it upper-cased.
    virtual std::string host_name() const = 0;
    // The hosts looked at, and passed over for having no device, before this one was settled on (all of
    // them when none has a device), in the host's own short names.
    virtual std::vector<std::string> hosts_without_devices() const = 0;
    // Finds the host and its devices afresh, as at construction: a server that has started or gone away
    // since is seen. Only while no stream of this layer exists.
    virtual void rescan() = 0;
    // The default output device, as an id the other calls accept; none when the host has no output.
    virtual std::optional<std::uint32_t> default_output_device() = 0;
    virtual DeviceResult<OutputConfig> default_output_config(std::uint32_t device) = 0;
    // The supported output configurations in the device's order; none when they cannot be listed.
    virtual std::optional<std::vector<SupportedOutputConfig>> supported_output_configs(std::uint32_t device) = 0;
    // Builds (but does not start) a stream. On failure the renderer is destroyed and the error returned.
    virtual DeviceResult<std::unique_ptr<OutputStream>> build_output_stream(
        std::uint32_t device, const StreamRequest& request, std::unique_ptr<OutputRenderer> renderer) = 0;
};

}  // namespace quillmoth::audio
