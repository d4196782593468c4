// Models with every saved field set, and whole-model comparisons, for save/load and action tests.
#pragma once

#include "state/tracker_model.hpp"

#include <cstdint>
#include <string>

namespace quillmoth::test {

// Sets every song-data field, every navigation field and three sample slots (with and without a
// source file) to values derived from `seed`, none of them the defaults. Audio values are exact
// 16-bit steps so a saved and reloaded slot compares equal.
void fill_every_saved_field(state::TrackerModel& model, std::uint32_t seed);

// Non-fatal gtest expectations that two models hold the same song data (not the samples), reporting
// the first differing record of each kind.
void expect_same_song(const state::TrackerModel& expected, const state::TrackerModel& actual);
// The navigation fields stored in state.toml.
void expect_same_navigation(const state::TrackerModel& expected, const state::TrackerModel& actual);
// Names, source paths and audio of the 16 slots.
void expect_same_samples(const state::TrackerModel& expected, const state::TrackerModel& actual);

}  // namespace quillmoth::test
