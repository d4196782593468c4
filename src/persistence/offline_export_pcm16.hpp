// The export's conversion of rendered frames to the 16-bit samples of its 17 files.
#pragma once

#include "audio/rendered_frame.hpp"
#include "state/tracker_model.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace quillmoth::persistence {

// The master and the 16 stems, in that order.
inline constexpr std::size_t EXPORT_FILE_COUNT = 1 + state::NUM_TRACKS;

// Every file's frames of `frames` as 16-bit stereo: frame f of file i (0 the master, t + 1 the stem of
// track t) goes to out[i][2f] and out[i][2f + 1]. Each sample is exactly wav_pcm16_from_float of it
// (clamped to -1..1, NaN to 0, times 32767 truncated), so the files are the same as any other 16-bit
// writer's. In SSE2's vector lanes where the compiler offers them (every x86-64), else one by one.
void convert_frames_to_pcm16(std::span<const audio::RenderedFrame> frames,
                             const std::array<short*, EXPORT_FILE_COUNT>& out) noexcept;

// The same one sample at a time: the fallback, and what the vector form is checked against.
void convert_frames_to_pcm16_portable(std::span<const audio::RenderedFrame> frames,
                                      const std::array<short*, EXPORT_FILE_COUNT>& out) noexcept;

}  // namespace quillmoth::persistence
