// The RtAudio plumbing every device layer shares: choosing the API, probing devices, their defaults, streams.
#pragma once

#include <rtaudio/RtAudio.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::sampler {

// RtAudio on one API, and the APIs passed over before it. UNSPECIFIED makes RtAudio's own choice, the
// first compiled API with devices (the last one tried when none has any, with all of them passed over),
// but probes each API with its warnings already off: RtAudio's own choice prints the warnings of its
// probes (a PulseAudio that does not run). No RtAudio when it was not built with that API (it would
// quietly pick another one) or cannot start: a host without devices.
//
// The audio libraries print nothing of their own: RtAudio's warnings are off, and the ALSA library's
// error handler (which otherwise writes a dozen lines for a machine without a sound card) is replaced,
// for the whole process, by one that drops them.
struct RtAudioHost {
    std::shared_ptr<RtAudio> audio;
    std::vector<std::string> apis_without_devices;  // RtAudio's short API names
};
RtAudioHost open_rtaudio_host(RtAudio::Api api);
std::shared_ptr<RtAudio> open_rtaudio(RtAudio::Api api);
// The API of a short name ("jack", "pulse", "alsa"); a name RtAudio does not know gives RTAUDIO_DUMMY,
// never RtAudio's own choice.
RtAudio::Api rtaudio_api_named(std::string_view name);

// A device's information, or why it cannot be had ("no audio host" when `audio` is null).
struct RtAudioDeviceProbe {
    std::optional<RtAudio::DeviceInfo> info;
    std::string error;
};
RtAudioDeviceProbe probe_rtaudio_device(RtAudio* audio, unsigned device);

enum class RtAudioDirection { Input, Output };
// RtAudio's default device of that direction when it has channels there, else the first device that
// has some (RtAudio's ALSA default can name a device of the other direction); none when no device has.
std::optional<unsigned> default_rtaudio_device(RtAudio* audio, RtAudioDirection direction);
// The device's preferred rate, or 48000 when it is listed (or nothing is), else the highest listed.
unsigned default_rtaudio_rate(const RtAudio::DeviceInfo& info);

// The error callback of the input streams: their runtime errors (xruns, a server that went away) are
// not reported or retried.
void discard_rtaudio_error(RtAudioError::Type type, const std::string& message);
// Starts the open stream: the error text on failure, nullopt on success.
std::optional<std::string> start_rtaudio_stream(RtAudio& audio);
// Stops and closes the stream at teardown, joining RtAudio's thread; a failure is ignored.
void close_rtaudio_stream(RtAudio& audio) noexcept;

}  // namespace quillmoth::sampler
