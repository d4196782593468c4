// SamplerEngine: plays a region of a shared sample slot forwards, reversed, looped, ping-pong or sliced.
#pragma once

#include "sampler/preallocated_sample_pool.hpp"
#include "state/song_records.hpp"
#include "synth/voice_mod_filter_stage.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quillmoth::synth {

enum class SamplerMode : std::uint8_t {
    FwdOneShot = 0,
    FwdLoop = 1,
    RevOneShot = 2,
    PingPongLoop = 3,
    Slice4 = 4,
    Slice8 = 5,
    Slice16Break = 6,
    Slice16Loop = 7
};

// Notes at or above this play the whole slot from its start (audition), whatever the slice mode.
inline constexpr float SAMPLER_PREVIEW_NOTE = 108.0f;

// Reads the engine's sample pool (shared, written only by the upload path of the same thread) with
// Catmull-Rom interpolation. Its pitch is its own: transposes, table, arpeggio, PIT and the slot's
// `pitch`, not the stage's frequency, so pitch modulation does not reach it. A slot shorter than 4
// samples plays silence. Audio-thread methods are noexcept and never allocate.
class SamplerEngine {
public:
    SamplerEngine(float sample_rate, std::shared_ptr<const sampler::PreallocatedSamplePool> pool);

    void set_sample_rate(float sample_rate) { stage.set_sample_rate(sample_rate); }
    // A = mode (AND 7), B = slot (high nibble) and start (low nibble / 16), C = length 0.05..1,
    // D = pitch (D - 128) / 8 semitones.
    void apply_instrument_params(const state::InstrumentSlot& slot) noexcept;
    void note_on(float note, float velocity) noexcept;
    StereoFrame render_frame() noexcept;
    // render_frame for each frame in turn, a piece of frames at a time.
    void render_block(std::span<StereoFrame> frames) noexcept;

    std::shared_ptr<const sampler::PreallocatedSamplePool> pool;
    std::uint8_t slot = 0;         // 0..15
    float start_fraction = 0.0f;   // 0..15/16
    float length_fraction = 1.0f;  // 0.05..1
    float pitch = 0.0f;            // semitones
    std::uint8_t mode = 0;         // 0..7, see SamplerMode
    bool sample_playing = false;
    bool note_selects_region = false;  // slices and previews: the note picks the region, not the pitch
    double position = 0.0;             // samples
    double direction = 1.0;            // +1 or -1
    double region_start = 0.0;
    double region_end = 0.0;
    VoiceModFilterStage stage;

private:
    std::size_t slot_length() const noexcept;
    float read(std::size_t len) const noexcept;
    void advance(double step) noexcept;
    // Samples the read moves per frame: the rate of the pitch (1/8 .. 4) over the ratio of the rates.
    double playback_step() const noexcept;
    // render_block for at most PIECE_MAX_FRAMES frames.
    void render_piece(std::span<StereoFrame> frames) noexcept;
};

}  // namespace quillmoth::synth
