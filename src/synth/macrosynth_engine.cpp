// The MACRO engine's algorithms: wave folder, vowel formants, FM pluck, ring swarm, chord organ, string.
#include "synth/macrosynth_engine.hpp"

#include "dsp/fast_math.hpp"

#include <algorithm>

namespace quillmoth::synth {
namespace {

constexpr float MACRO_MIN_HZ = 20.0f;
constexpr float MACRO_MAX_HZ = 18000.0f;

// Also applied to derived frequencies such as intervals and FM sums, which can leave the range
// although the note itself is within it.
float macro_clamp(float hz) noexcept { return std::clamp(hz, MACRO_MIN_HZ, MACRO_MAX_HZ); }

}  // namespace

MacrosynthEngine::MacrosynthEngine(float sample_rate)
    : triangle(dsp::WavetableTimbre::Triangle, sample_rate),
      organ(dsp::WavetableTimbre::Organ, sample_rate),
      hammond(dsp::WavetableTimbre::Hammond, sample_rate),
      band_pass_1(sample_rate, 1000.0f, 3.5f),
      band_pass_2(sample_rate, 1000.0f, 3.5f),
      stage(sample_rate) {
    // The members start with the rate as given; this call then sets the oscillators and filters to
    // the rate the stage holds, so that they agree with the dt used in source().
    set_sample_rate(sample_rate);
}

void MacrosynthEngine::set_sample_rate(float sample_rate) {
    // The stage comes first because the oscillators and filters take their rate from it.
    stage.set_sample_rate(sample_rate);
    for (auto* osc : {&triangle, &organ, &hammond}) {
        osc->set_sample_rate(stage.sample_rate);
    }
    band_pass_1.set_sample_rate(stage.sample_rate);
    band_pass_2.set_sample_rate(stage.sample_rate);
}

void MacrosynthEngine::apply_instrument_params(const state::InstrumentSlot& slot) noexcept {
    stage.apply_instrument_params(slot);
    // Wraps the byte onto the six algorithms: 6 selects the first again and 255 the fourth.
    algo = slot.param_a % 6;
    timbre = static_cast<float>(slot.param_b) / 255.0f;
    color = static_cast<float>(slot.param_c) / 255.0f;
    morph = static_cast<float>(slot.param_d) / 255.0f;
}

// Restarts the pluck envelope. Oscillator phases and the memory of the band-passes carry on from
// the previous note.
void MacrosynthEngine::note_on(float note, float velocity) noexcept {
    stage.start_note(note, velocity);
    pluck = 1.0f;
}

StereoFrame MacrosynthEngine::source(const ModulationFrame& mod) noexcept {
    const float dt = stage.dt;
    // The envelope falls in a straight line to 0, at a speed set by morph: from 1 it takes about
    // 0.07 s at morph 0 and 1.25 s at morph 1. It runs in every algorithm, including those that do
    // not read it.
    pluck = std::max(pluck - ((1.0f - morph) * 14.0f + 0.8f) * dt, 0.0f);
    const float p = pluck;
    // Modulation is added before the limit, and the lower limit of 0.02 keeps both controls
    // slightly open.
    const float t = std::clamp(timbre + mod.m_b, 0.02f, 1.0f);
    const float c = std::clamp(color + mod.m_c, 0.02f, 1.0f);
    const float f = macro_clamp(mod.frequency_hz);
    const float inc = f * dt;

    switch (static_cast<MacroAlgo>(algo)) {
        case MacroAlgo::ResoFold: {
            // Color fades the saw in up to an equal mix with the triangle.
            const float x = (1.0f - 0.5f * c) * triangle.process(f) + 0.5f * c * saw_a.saw(inc);
            // The sine folds the wave: once its argument passes a quarter turn, the output comes
            // back down. The gain goes from 1.13 at the lowest timbre to 10.75 at full timbre and
            // pluck. The offset from color, zero at 0.5, makes the folding lopsided.
            const float out = dsp::fast_sin((1.0f + 6.5f * (t + 0.5f * p)) * (x + 0.6f * (c - 0.5f)));
            return {out, out};
        }
        case MacroAlgo::VowelFormant: {
            const float src =
                0.7f * saw_a.saw(inc) + 0.3f * pulse_osc.pulse(inc, std::clamp(0.6f * c + 0.2f, 0.1f, 0.9f));
            const float q = morph * 5.0f + 3.5f;
            // Timbre moves the lower formant between about 334 and 1000 Hz, color the upper one
            // from about 889 Hz. The pluck lifts the upper formant by up to 400 Hz at the attack,
            // and it glides back as the envelope falls.
            band_pass_1.set_cutoff_q(std::clamp(680.0f * t + 320.0f, 250.0f, 1100.0f), q);
            band_pass_2.set_cutoff_q(std::clamp(1950.0f * c + 850.0f + 400.0f * p, 700.0f, 3200.0f), q);
            const float out = 1.4f * (0.9f * band_pass_1.process(src, dsp::FilterMode::BandPass) +
                                      0.8f * band_pass_2.process(src, dsp::FilterMode::BandPass));
            return {out, out};
        }
        case MacroAlgo::FmPluck: {
            // NOLINTNEXTLINE(bugprone-incorrect-roundings): c is 0..1, so adding 0.5 rounds to the nearest
            const float ratio = static_cast<float>(static_cast<int>(7.0f * c + 0.5f) + 1);
            const float m = modulator_sine.process(macro_clamp(ratio * f) * dt);
            // The depth is highest at the attack and settles at 4.5 t. At full timbre and pluck it
            // reaches 8.5 times f, so the sum often goes negative and is held at the lower limit.
            const float out = carrier_sine.process(macro_clamp(f + (4.0f * p + 4.5f * t) * f * m) * dt);
            return {out, out};
        }
        case MacroAlgo::RingSwarm: {
            const float saw1 = saw_a.saw(inc);
            // The second saw runs from just above f to 2.65 f, with color setting the interval and
            // timbre a small detune.
            const float saw2 = saw_b.saw(macro_clamp(f * (1.0f + 0.06f * t) * (1.0f + 1.5f * c)) * dt);
            const float ring = 0.8f * t * saw1 * saw2;
            // Each side gets its own saw, and the shared ring product grows as timbre lowers the
            // saws.
            return {(1.0f - 0.5f * t) * saw1 + ring, (1.0f - 0.5f * t) * saw2 + ring};
        }
        case MacroAlgo::ChordOrgan: {
            // Minor third, major third or fifth above, by color; a fifth on the triangle throughout.
            const float k = c < 0.33f ? 1.1892f : (c < 0.66f ? 1.2599f : 1.4983f);
            const float o1 = organ.process(f);
            const float o2 = hammond.process(macro_clamp(k * f));
            const float o3 = triangle.process(macro_clamp(1.4983f * f));
            // Timbre raises the chord note on the left and the fifth on the right. The other side
            // holds each at 0.25, so the two sides match at a timbre of 0.625.
            return {0.8f * (0.6f * o1 + 0.4f * t * o2 + 0.25f * o3), 0.8f * (0.6f * o1 + 0.25f * o2 + 0.4f * t * o3)};
        }
        case MacroAlgo::PluckString: {
            // Squaring the envelope makes the noise burst die away faster than the pluck itself;
            // the saw keeps exciting the filter after it.
            const float excitation = p * p * noise.process() + (0.6f * t + 0.4f) * saw_a.saw(inc);
            // The band-pass sits between f and 4 f, so at 440 Hz and full color it is tuned to
            // 1760 Hz.
            band_pass_1.set_cutoff_q(std::clamp(f * (3.0f * c + 1.0f), 80.0f, 12000.0f), 6.0f * t + 2.5f);
            const float out = 1.4f * band_pass_1.process(excitation, dsp::FilterMode::BandPass);
            return {out, out};
        }
    }
    // Reached only when algo matches none of the cases, as each of them returns.
    return {0.0f, 0.0f};
}

StereoFrame MacrosynthEngine::render_frame() noexcept {
    return stage.render([this](const ModulationFrame& mod) { return source(mod); });
}

void MacrosynthEngine::render_block(std::span<StereoFrame> frames) noexcept {
    // Only the string has a version that works on whole pieces; the other algorithms run source()
    // for each frame.
    if (static_cast<MacroAlgo>(algo) == MacroAlgo::PluckString) {
        stage.render_pieces_whole(
            frames, [this](const ModulationPiece& mod, std::span<StereoFrame> live) { pluck_string_piece(mod, live); });
        return;
    }
    stage.render_pieces(frames, [this](const ModulationFrame& mod) { return source(mod); });
}

// Has to give the same samples as the PluckString case of source(), so the formulas in the two
// must change together.
void MacrosynthEngine::pluck_string_piece(const ModulationPiece& mod, std::span<StereoFrame> frames) noexcept {
    const std::size_t n = std::min(frames.size(), PIECE_MAX_FRAMES);
    const float dt = stage.dt;
    // The excitation of every frame first (the pluck, the noise and the saw each a chain of its own), then
    // the string's band-pass through the piece, its coefficients set where the frame's cutoff moved.
    FrameLanes excitation, cutoff_hz, q;
    float p = pluck;
    // Morph and dt stay the same within a piece, so the fall per frame is worked out once.
    const float fall = ((1.0f - morph) * 14.0f + 0.8f) * dt;
    for (std::size_t f = 0; f < n; ++f) {
        p = std::max(p - fall, 0.0f);
        const float t = std::clamp(timbre + mod.m_b.v[f], 0.02f, 1.0f);
        const float c = std::clamp(color + mod.m_c.v[f], 0.02f, 1.0f);
        const float hz = macro_clamp(mod.frequency_hz.v[f]);
        // The filter feeds nothing back into the noise, saw or pluck, so running them ahead of it
        // leaves their sequences unchanged.
        excitation.v[f] = p * p * noise.process() + (0.6f * t + 0.4f) * saw_a.saw(hz * dt);
        cutoff_hz.v[f] = std::clamp(hz * (3.0f * c + 1.0f), 80.0f, 12000.0f);
        q.v[f] = 6.0f * t + 2.5f;
    }
    // Stored back so that the next piece continues the fall.
    pluck = p;
    for (std::size_t f = 0; f < n; ++f) {
        band_pass_1.set_cutoff_q(cutoff_hz.v[f], q.v[f]);
        const float out = 1.4f * band_pass_1.process(excitation.v[f], dsp::FilterMode::BandPass);
        frames[f] = {out, out};
    }
}

}  // namespace quillmoth::synth
