// The fixed two-dimensional map of the twelve screens: which screen lies in each direction of another.
#pragma once

#include "state/song_records.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace quillmoth::state {

// Byte that stands for "no neighbour" in the packed form.
inline constexpr std::uint8_t NO_NEIGHBOR = 255;

struct ScreenNeighbors {
    std::optional<ScreenId> up, down, left, right;

    std::optional<ScreenId> toward(Direction direction) const;
    // Up, down, left, right as ScreenId values; NO_NEIGHBOR where there is none (the overlay's form).
    std::array<std::uint8_t, 4> packed() const;
};

// The map is deliberately not symmetric everywhere: Mixer goes down to TrackFx, but TrackFx goes up to
// Phrase, and Table and GlobalFx are dead ends.
ScreenNeighbors neighbors(ScreenId screen);

}  // namespace quillmoth::state
