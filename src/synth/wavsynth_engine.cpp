// The WAVE engine's shapes and hard sync.
#include "synth/wavsynth_engine.hpp"

#include <algorithm>
#include <array>

namespace quillmoth::synth {

// Produces the WAVE engine's mono sample, with the stage driving it: the stage calls back with a
// modulation frame, oscillator() makes the chosen shape, and source() blends in the hard-sync saw.
// Whole blocks of the wavetable scan go through scan_piece() instead, which repeats the same
// arithmetic, so a change to one path belongs in the other too. Both paths advance the same table
// phases and the same two sync phases, so each frame must be computed exactly once and in order.
WavsynthEngine::WavsynthEngine(float sample_rate)
    : triangle(dsp::WavetableTimbre::Triangle, sample_rate),
      soft_saw(dsp::WavetableTimbre::SoftSaw, sample_rate),
      organ(dsp::WavetableTimbre::Organ, sample_rate),
      hammond(dsp::WavetableTimbre::Hammond, sample_rate),
      stage(sample_rate) {
    set_sample_rate(sample_rate);
}

void WavsynthEngine::set_sample_rate(float sample_rate) {
    stage.set_sample_rate(sample_rate);
    // The stage takes the rate first and the tables then copy the value it holds, so their pitch
    // agrees with stage.dt. The PolyBLEP oscillators are left out because they receive a phase
    // increment on every call.
    for (auto* osc : {&triangle, &soft_saw, &organ, &hammond}) {
        osc->set_sample_rate(stage.sample_rate);
    }
}

void WavsynthEngine::apply_instrument_params(const state::InstrumentSlot& slot) noexcept {
    stage.apply_instrument_params(slot);
    // The modulo keeps the later cast to WaveShape within its six values: 8 gives 2, the square.
    shape = slot.param_a % 6;
    pulse_width = std::clamp(static_cast<float>(slot.param_b) / 255.0f, 0.05f, 0.95f);
    scan = std::min(static_cast<float>(slot.param_c) / 255.0f, 1.0f);
    // The top value 255 gives 3, so the slave runs at four times the pitch. Values 0 to 4 stay
    // below the 0.05 threshold that source() tests (4 gives about 0.047), which leaves sync off.
    sync = static_cast<float>(slot.param_d) / 255.0f * 3.0f;
}

float WavsynthEngine::oscillator(float f, const ModulationFrame& mod) noexcept {
    const float inc = f * stage.dt;
    switch (static_cast<WaveShape>(shape)) {
        // Modulation can push the sum past the range already applied to pulse_width, so it is
        // clamped again here.
        case WaveShape::Pulse: return pulse_osc.pulse(inc, std::clamp(pulse_width + mod.m_b, 0.05f, 0.95f));
        case WaveShape::Saw: return saw_osc.saw(inc);
        case WaveShape::Square: return square_osc.square(inc);
        case WaveShape::Triangle: return triangle.process(f);
        // The square under the noise carries the pitch. It is the oscillator the Square shape
        // uses, so its phase carries on across a change between the two shapes.
        case WaveShape::Noise: return 0.65f * noise.process() + 0.35f * square_osc.square(inc);
        case WaveShape::WtScan: break;
    }
    // Scan position 0..3 crosses triangle -> soft saw -> organ -> tonewheel; the two unheard tables
    // keep their phase moving so a modulated scan never jumps in phase.
    const float s = std::clamp(scan + mod.m_c, 0.0f, 1.0f) * 3.0f;
    float a = 0.0f;
    float b = 0.0f;
    float x = 0.0f;
    // A scan of 0.5 gives s = 1.5, which takes the second branch with x = 0.5: half soft saw, half
    // organ. At s = 3 the last branch has x = 1 and only the tonewheel is heard.
    if (s < 1.0f) {
        a = triangle.process(f);
        b = soft_saw.process(f);
        organ.advance(f);
        hammond.advance(f);
        x = s;
    } else if (s < 2.0f) {
        triangle.advance(f);
        a = soft_saw.process(f);
        b = organ.process(f);
        hammond.advance(f);
        x = s - 1.0f;
    } else {
        triangle.advance(f);
        soft_saw.advance(f);
        a = organ.process(f);
        b = hammond.process(f);
        x = s - 2.0f;
    }
    return a + x * (b - a);
}

StereoFrame WavsynthEngine::source(const ModulationFrame& mod) noexcept {
    const float f = mod.frequency_hz;
    float out = oscillator(f, mod);
    if (sync > 0.05f) {
        // The slave's naive saw is meant to be raw: its resets are the hard-sync sound.
        const float saw = 2.0f * sync_slave_phase - 1.0f;
        // The slave completes 1 + sync cycles per master cycle. With sync at 1.5 that is 2.5, so
        // the master's wrap cuts the third ramp halfway and the next frame's saw starts from -1.
        sync_slave_phase = dsp::wrap_phase(sync_slave_phase + f * (1.0f + sync) * stage.dt);
        sync_master_phase += f * stage.dt;
        if (sync_master_phase >= 1.0f) {
            sync_master_phase = dsp::wrap_phase(sync_master_phase);
            sync_slave_phase = 0.0f;
        }
        // The saw's share grows with sync and stops at 0.65, reached at sync = 1.95, so at least
        // 35 percent of the chosen shape remains.
        const float k = std::min(sync / 3.0f, 0.65f);
        out = out * (1.0f - k) + saw * k;
    }
    return {out, out};
}

StereoFrame WavsynthEngine::render_frame() noexcept {
    return stage.render([this](const ModulationFrame& mod) { return source(mod); });
}

void WavsynthEngine::render_block(std::span<StereoFrame> frames) noexcept {
    if (static_cast<WaveShape>(shape) == WaveShape::WtScan) {
        stage.render_pieces_whole(
            frames, [this](const ModulationPiece& mod, std::span<StereoFrame> live) { scan_piece(mod, live); });
        return;
    }
    stage.render_pieces(frames, [this](const ModulationFrame& mod) { return source(mod); });
}

void WavsynthEngine::scan_piece(const ModulationPiece& mod, std::span<StereoFrame> frames) noexcept {
    // Frames beyond PIECE_MAX_FRAMES would be left unwritten, so the caller's pieces must not be
    // longer than that.
    const std::size_t n = std::min(frames.size(), PIECE_MAX_FRAMES);
    // Every table's phase moves by the frame's frequency whether it is heard or not: four independent chains.
    std::array<FrameLanes, 4> phases;
    std::array<dsp::WavetableOscillator*, 4> tables = {&triangle, &soft_saw, &organ, &hammond};
    for (std::size_t f = 0; f < n; ++f) {
        const float hz = mod.frequency_hz.v[f];
        for (std::size_t t = 0; t < tables.size(); ++t) {
            // The phase is stored before the step. Once this loop ends the tables already stand at
            // the end of the piece, so the mixing loop must read these stored phases and not the
            // tables' own.
            phases[t].v[f] = tables[t]->phase();
            tables[t]->advance(hz);
        }
    }
    // Scan position 0..3 crosses triangle -> soft saw -> organ -> tonewheel, as in oscillator().
    FrameLanes out;
    for (std::size_t f = 0; f < n; ++f) {
        const float hz = mod.frequency_hz.v[f];
        const float s = std::clamp(scan + mod.m_c.v[f], 0.0f, 1.0f) * 3.0f;
        // Stopping at 2 keeps lower + 1 inside the four tables: s = 3 gives lower = 2 and x = 1.
        const std::size_t lower = s < 1.0f ? 0 : (s < 2.0f ? 1 : 2);
        const float x = s - static_cast<float>(lower);
        const float a = tables[lower]->sample_at(phases[lower].v[f], hz);
        const float b = tables[lower + 1]->sample_at(phases[lower + 1].v[f], hz);
        out.v[f] = a + x * (b - a);
    }
    if (sync > 0.05f) {
        const float k = std::min(sync / 3.0f, 0.65f);
        const float dt = stage.dt;
        float slave = sync_slave_phase;
        float master = sync_master_phase;
        for (std::size_t f = 0; f < n; ++f) {
            const float hz = mod.frequency_hz.v[f];
            const float saw = 2.0f * slave - 1.0f;
            slave = dsp::wrap_phase(slave + hz * (1.0f + sync) * dt);
            master += hz * dt;
            if (master >= 1.0f) {
                master = dsp::wrap_phase(master);
                slave = 0.0f;
            }
            out.v[f] = out.v[f] * (1.0f - k) + saw * k;
        }
        // The loop works on local copies, so without this write-back the next piece would restart
        // both phases from their old values.
        sync_slave_phase = slave;
        sync_master_phase = master;
    }
    for (std::size_t f = 0; f < n; ++f) {
        frames[f] = {out.v[f], out.v[f]};
    }
}

}  // namespace quillmoth::synth
