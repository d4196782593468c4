// The sixteen tracks' insert racks side by side: the same sound as sixteen TrackInsertRacks, in one pass.
#pragma once

#include "dsp/state_variable_filter.hpp"
#include "dsp_mixer/track_insert_settings.hpp"
#include "state/song_records.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillmoth::dsp_mixer {

inline constexpr std::size_t BANK_TRACKS = state::NUM_TRACKS;
// Tracks that are processed or left out together: one SSE register of floats.
inline constexpr std::size_t BANK_GROUP = 4;
static_assert(BANK_TRACKS % BANK_GROUP == 0);

// One value per track, aligned for vector loads.
struct alignas(64) TrackLanes {
    std::array<float, BANK_TRACKS> v{};
};
struct alignas(64) TrackIntLanes {
    std::array<std::int32_t, BANK_TRACKS> v{};
};

// The voices' frames of one engine frame, one lane per track; process() replaces them by the racks' output.
struct TrackFrames {
    TrackLanes left;
    TrackLanes right;
};

// Frame for frame and bit for bit what sixteen TrackInsertRacks give, including every skip rule (a track
// whose frame is exactly (0, 0) keeps all its state), but with each stage computed for many tracks at
// once so the compiler can use vector instructions: for the span of tracks that sound, and only for the
// stages some track uses. Built with the engine; afterwards nothing allocates, locks or throws. Engine
// thread only.
class TrackInsertRackBank {
public:
    // Builds every track's filters at max(sample_rate, 8000) Hz with DEFAULT_TRACK_FX_PARAMS.
    explicit TrackInsertRackBank(float sample_rate);

    // Track 0..15 (others are ignored); recomputes its derived values, keeps its state.
    void apply_params(std::size_t track, const state::TrackFxParams& params) noexcept;

    // One engine frame for all tracks, in place. Expects flush-to-zero on the calling thread.
    void process(TrackFrames& frames) noexcept;

    const TrackInsertSettings& settings(std::size_t track) const noexcept { return settings_[track]; }
    float sample_rate() const noexcept { return sample_rate_; }

private:
    // The state of one filter for every track (integrator states ic1, ic2).
    struct FilterLanes {
        TrackLanes ic1, ic2;
    };
    // Whether any track has the EQ, the colour stage (and in it the decimator) or the gate on; the bank
    // leaves out those none uses (all are off in a new project).
    struct StagesInUse {
        bool eq = false, colour = false, hold = false, gate = false;
    };

    // Tracks begin..end (whole vector groups) of process(), into `out`.
    void process_span(const TrackLanes& in_left, const TrackLanes& in_right, TrackFrames& out, std::size_t begin,
                      std::size_t end) noexcept;

    float sample_rate_;
    std::array<TrackInsertSettings, BANK_TRACKS> settings_;
    std::array<dsp::StateVariableFilter, BANK_TRACKS> mid_coefficients_;  // caches each track's tan()
    dsp::StateVariableFilter low_coefficients_, high_coefficients_;       // fixed, the same for every track

    StagesInUse stages_in_use_;
    // Settings as lanes.
    TrackLanes low_gain_, mid_gain_, high_gain_;
    TrackLanes mid_k_, mid_a1_, mid_a2_, mid_a3_;
    TrackIntLanes eq_on_, colour_on_, crush_on_, drive_on_, hold_on_, hold_length_, gate_on_;
    TrackLanes crush_levels_, drive_gain_, drive_bias_, drive_norm_, drive_bias_tanh_, wet_mix_;
    TrackLanes threshold_, amount_, release_coefficient_, gate_floor_, makeup_gain_;

    // State as lanes: left then right for each of low, mid, high.
    FilterLanes low_left_, mid_left_, high_left_, low_right_, mid_right_, high_right_;
    TrackLanes held_left_, held_right_;
    TrackIntLanes hold_counter_;
    TrackLanes env_, gate_gain_;
};

}  // namespace quillmoth::dsp_mixer
