// The device layer on RtAudio: the host RtAudio picks (or a named one), its devices and output streams.
#pragma once

#include "audio/audio_device_layer.hpp"

#include <memory>
#include <string_view>

namespace quillmoth::audio {

// How RtAudio's device information becomes the layer's notions:
// - host: the API RtAudio settles on (by default the first compiled one with devices: a running JACK,
//   then PulseAudio, then ALSA on Linux), named by RtAudio's short API name; each API is probed with its
//   warnings off, and rescan() probes them afresh.
// - default output device: RtAudio's default when it has output channels, else the first device with
//   outputs (RtAudio's ALSA default can name a capture-only device); none when no device has outputs.
// - default configuration: all output channels, the preferred rate (or 48000 when listed, else the
//   highest listed), 32-bit float when native, else 16-bit signed when native.
// - supported configurations: one per native format (32-bit float first, then 16-bit signed, then the
//   others) and listed rate, in that order, each with all output channels.
// - buffer sizes: JACK imposes the server's period on every client, so its devices state no range and
//   the stream takes the server's buffer. Every other API receives the requested period and rounds it to
//   what the hardware allows; those devices state the range 64..4096 frames that we are prepared to ask for.
// - streams: report what they opened with (JACK's period and rate), and that they stopped by themselves
//   (RtAudio closes a stream whose JACK server shut it down). A runtime error (a server that went away) is
//   passed to the renderer, and from then on the stream asks RtAudio to abort it from its own callback
//   thread, as it does when the renderer gives it up, so no thread keeps calling back.
// - real time: the callback thread is asked for it through RtAudio's flag where RtAudio does so quietly
//   (JACK, and the other platforms' APIs); on ALSA and PulseAudio, whose threads announce the outcome on
//   standard error, the stream raises its callback thread from outside once that thread has called
//   (callback_priority).
// The JACK client and stream name is "quillmoth".
std::unique_ptr<AudioDeviceLayer> make_rtaudio_device_layer();
// The same on one named API ("jack", "pulse", "alsa"); a name RtAudio does not know gives a layer
// without devices.
std::unique_ptr<AudioDeviceLayer> make_rtaudio_device_layer(std::string_view api_name);

inline constexpr BufferSizeRange RTAUDIO_REQUESTABLE_BUFFER = {64, 4096};

}  // namespace quillmoth::audio
