// InstrumentEngine: the operations through which the sequencer and mixer drive a track's voice.
#pragma once

#include "state/song_records.hpp"
#include "synth/voice_mod_filter_stage.hpp"

#include <span>

namespace quillmoth::synth {

// Audio thread only; every operation is noexcept and allocation-free.
class InstrumentEngine {
public:
    virtual ~InstrumentEngine() = default;

    // Takes the instrument's bytes; may be called while a note sounds.
    virtual void apply_instrument_params(const state::InstrumentSlot& slot) noexcept = 0;
    // note 0..127 (fractions allowed), velocity 0..1.5; both are clamped.
    virtual void note_on(float note, float velocity) noexcept = 0;
    virtual void note_off() noexcept = 0;
    // Fills every frame of `frames`, left in [0] and right in [1].
    virtual void render_stereo(std::span<StereoFrame> frames) noexcept = 0;

protected:
    InstrumentEngine() = default;
    InstrumentEngine(const InstrumentEngine&) = default;
    InstrumentEngine& operator=(const InstrumentEngine&) = default;
};

}  // namespace quillmoth::synth
