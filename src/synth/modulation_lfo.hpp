// ModulationLfo: a low-frequency oscillator with four shapes, an amount, a destination and retrigger.
#pragma once

#include "dsp/fast_math.hpp"

#include <cstdint>

namespace quillmoth::synth {

enum class LfoShape : std::uint8_t { Sine = 0, Triangle = 1, RisingSaw = 2, Square = 3 };

// Audio thread: arithmetic only.
struct ModulationLfo {
    float amount = 0.0f;     // 0..1
    float rate = 0.1f;       // Hz
    double phase = 0.0;      // 0..1; double, as 0.1 Hz steps are too fine for a float to add up
    std::uint8_t dest = 0;   // modulation destination byte
    std::uint8_t shape = 0;  // 0..3, see LfoShape
    bool retrigger = false;  // a note-on restarts the phase at 0

    // Advances one frame of `dt` seconds and returns wave x amount, the wave taken at the new phase.
    float step(float dt) noexcept { return wave(shape, advance(dt)) * amount; }

    // The two halves of step(): the phase moves one frame and comes back as the wave's input; the wave
    // of a shape at such a phase. A piece of frames takes its phases first, then its waves in one loop.
    float advance(float dt) noexcept {
        phase += static_cast<double>(rate) * dt;
        if (phase >= 1.0) {
            phase -= 1.0;
        }
        return static_cast<float>(phase);
    }
    static float wave(std::uint8_t shape, float p) noexcept {
        switch (static_cast<LfoShape>(shape & 3)) {
            case LfoShape::Sine: return dsp::fast_sin_turns(p);
            case LfoShape::Triangle: return 1.0f - 4.0f * (p < 0.5f ? 0.5f - p : p - 0.5f);
            case LfoShape::RisingSaw: return 2.0f * p - 1.0f;
            case LfoShape::Square: return p < 0.5f ? 1.0f : -1.0f;
        }
        return 0.0f;
    }
};

}  // namespace quillmoth::synth
