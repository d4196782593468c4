// The input layer on RtAudio: the host RtAudio picks (or a named one), its default input and input streams.
#pragma once

#include "sampler/audio_input_layer.hpp"

#include <cstdint>
#include <memory>
#include <string_view>

namespace quillmoth::sampler {

// How RtAudio's device information becomes the layer's notions:
// - host: the API RtAudio settles on (by default the first compiled one with devices: a running JACK,
//   then PulseAudio, then ALSA on Linux).
// - default input device: RtAudio's default when it has input channels, else the first device with
//   inputs; none when no device has inputs.
// - default configuration: all input channels, the preferred rate (or 48000 when listed, else the
//   highest listed), 32-bit float when native, else 16-bit signed when native; every listed rate is
//   offered.
// - buffer: JACK imposes the server's period; every other API is asked for RTAUDIO_INPUT_BUFFER_FRAMES
//   (RtAudio's PulseAudio input never calls back when left to choose its own).
// The JACK client and stream name is "quillmoth_mic" (ports "quillmoth_mic:inport N"); runtime stream
// errors are discarded. Streams share the RtAudio instance with the layer, so either may go first.
std::unique_ptr<AudioInputLayer> make_rtaudio_input_layer();
// The same on one named API ("jack", "pulse", "alsa"); a name RtAudio does not know gives a layer
// without devices.
std::unique_ptr<AudioInputLayer> make_rtaudio_input_layer(std::string_view api_name);

inline constexpr std::uint32_t RTAUDIO_INPUT_BUFFER_FRAMES = 512;

}  // namespace quillmoth::sampler
