// RenderedFrame: what one engine frame produces, the master and the sixteen stems.
#pragma once

#include "state/song_records.hpp"

#include <array>

namespace quillmoth::audio {

struct RenderedFrame {
    std::array<float, 2> master{};                                // left, right
    std::array<std::array<float, 2>, state::NUM_TRACKS> stems{};  // each track's post-fader signal
};

}  // namespace quillmoth::audio
