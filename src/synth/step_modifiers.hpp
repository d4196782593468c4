// StepModifiers: a track's effect-command overrides and per-step arpeggio, retrigger and kill state.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace quillmoth::synth {

// Written by the sequencer, copied whole into the track's voice, read by the voice's modulation stage
// and by the mixer (sends). Every value is 0..1 unless stated; an override counts only while its flag
// is on.
struct StepModifiers {
    bool vol_on = false;
    float vol = 0.0f;  // replaces the amplitude factor 1.0
    bool cut_on = false;
    float cut = 0.0f;  // replaces the instrument cutoff
    bool res_on = false;
    float res = 0.0f;  // replaces the instrument resonance
    bool pan_on = false;
    float pan = 0.0f;  // replaces the instrument pan
    bool chorus_on = false;
    float chorus = 0.0f;  // replaces the chorus send
    bool delay_on = false;
    float delay = 0.0f;  // replaces the delay send
    bool reverb_on = false;
    float reverb = 0.0f;                 // replaces the reverb send
    std::array<float, 3> arp_offsets{};  // semitones; the first is always 0
    float pitch_offset = 0.0f;           // semitones (PIT)
    float table_transpose = 0.0f;        // semitones, from the instrument table
    float retrig_level = 1.0f;           // amplitude factor lowered by each retrigger
    bool arp_on = false;
    std::uint8_t arp_step = 0;       // 0..2: which arp offset sounds
    std::uint8_t retrig_period = 0;  // ticks; 0 = off
    std::uint8_t kill_tick = 0;      // tick of the step that sends a note-off; 0 = off

    friend bool operator==(const StepModifiers&, const StepModifiers&) = default;
};
static_assert(std::is_trivially_copyable_v<StepModifiers>);

}  // namespace quillmoth::synth
