// The screen map's table of neighbours.
#include "state/screen_map.hpp"

namespace quillmoth::state {

// An empty result means the map ends there. The switch has no default, so a Direction value it
// does not list falls through to the empty return below it.
std::optional<ScreenId> ScreenNeighbors::toward(Direction direction) const {
    switch (direction) {
        case Direction::Up: return up;
        case Direction::Down: return down;
        case Direction::Left: return left;
        case Direction::Right: return right;
    }
    return std::nullopt;
}

std::array<std::uint8_t, 4> ScreenNeighbors::packed() const {
    const auto byte_of = [](std::optional<ScreenId> screen) {
        // Absence needs its own byte because 0 is a real screen, Mapping. Table, whose one
        // neighbour is Instrument (7), packs to {255, 255, 7, 255}.
        return screen ? static_cast<std::uint8_t>(*screen) : NO_NEIGHBOR;
    };
    return {byte_of(up), byte_of(down), byte_of(left), byte_of(right)};
}

ScreenNeighbors neighbors(ScreenId screen) {
    using S = ScreenId;
    constexpr std::optional<ScreenId> none;
    switch (screen) {
        //                     up          down          left          right
        case S::Mapping: return {none, S::Mixer, none, S::Project};
        case S::Project: return {none, S::Song, S::Mapping, S::Theme};
        case S::Theme: return {none, none, S::Project, none};
        case S::Mixer: return {S::Mapping, S::TrackFx, none, S::Song};
        case S::Song: return {S::Project, none, S::Mixer, S::Chain};
        case S::Chain: return {none, none, S::Song, S::Phrase};
        case S::Phrase: return {none, S::TrackFx, S::Chain, S::Instrument};
        case S::Instrument: return {none, S::Modulators, S::Phrase, S::Table};
        case S::Table: return {none, none, S::Instrument, none};
        // Mixer and Phrase both lead down to here, but up can hold only one screen, Phrase; left
        // is the way back to Mixer.
        case S::TrackFx: return {S::Phrase, S::GlobalFx, S::Mixer, S::Modulators};
        case S::GlobalFx: return {S::TrackFx, none, none, none};
        case S::Modulators: return {S::Instrument, none, S::TrackFx, none};
    }
    // A value outside the enum gets four empty neighbours, which pack to four NO_NEIGHBOR bytes.
    return {};
}

}  // namespace quillmoth::state
