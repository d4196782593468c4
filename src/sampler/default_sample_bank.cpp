// Synthesis of the four factory samples and the start-up load of the bank.
#include "sampler/default_sample_bank.hpp"

#include "sampler/wav_io.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <system_error>

namespace quillmoth::sampler {
namespace {

// Synthesizes four factory samples as 48 kHz float buffers and keeps them as WAV files in a
// folder. Two are slice patterns that share one noise stream across their slices and restart a
// swept oscillator at each slice; the chord and the vocal are computed directly from time. At
// start-up, missing files are written first, then the files are read back into sample slots, so
// what plays comes from disk and not from the synthesis buffers.
constexpr float RATE = 48000.0f;
constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;

// 32-bit LCG, stepped once per sample before use; the state runs on across slices.
class BankNoise {
public:
    explicit BankNoise(std::uint32_t seed) : state_(seed) {}
    // The multiply and add wrap modulo 2^32. The top 24 bits fit a float exactly, and dividing by
    // 16777215 spreads them over -1 to 1, both ends included.
    float next() noexcept {
        state_ = state_ * 1664525u + 1013904223u;
        return 2.0f * (static_cast<float>(state_ >> 8) / 16777215.0f) - 1.0f;
    }

private:
    std::uint32_t state_;
};

// A pitch-swept sine: the phase advances by freq / 48000 before each use, from 0 at the slice start.
struct SweptPhase {
    float phase = 0.0f;
    // Phase is counted in cycles and accumulated because the pitch moves: sin(2 pi f t) with a
    // changing f would bend the pitch further as t grows. Call it once per sample, or the sweep
    // runs at the wrong speed.
    float next(float freq) noexcept {
        phase += freq / RATE;
        return std::sin(TWO_PI * phase);
    }
};

float time_of(std::size_t index) { return static_cast<float>(index) / RATE; }

enum class DrumHit { Kick, Hat, Snare, Tom, TomTwice, Cymbal };

constexpr std::array<DrumHit, BANK_SLICES> DRUM_BREAK_HITS = {
    DrumHit::Kick,  DrumHit::Hat,  DrumHit::Kick,   DrumHit::Hat,      DrumHit::Snare, DrumHit::Hat,
    DrumHit::Tom,   DrumHit::Hat,  DrumHit::Hat,    DrumHit::Snare,    DrumHit::Kick,  DrumHit::Hat,
    DrumHit::Snare, DrumHit::Kick, DrumHit::Cymbal, DrumHit::TomTwice,
};
constexpr std::size_t SECOND_TOM_HIT_SAMPLE = 2812;  // half a slice: the flam of the last slice

// Computes sample i of a slice from the noise value n. Kick, snare and tom sweep osc down to a
// resting pitch, the kick from 183 Hz towards 48 Hz; hat and cymbal use fixed pitches, so they
// take their sines from t and leave osc alone.
float drum_hit_sample(DrumHit hit, std::size_t i, float n, SweptPhase& osc) {
    float t = time_of(i);
    switch (hit) {
        case DrumHit::Kick: {
            const float freq = 48.0f + 135.0f * std::exp(-42.0f * t);
            return std::tanh(0.35f * n * std::exp(-140.0f * t) + 1.2f * osc.next(freq) * std::exp(-9.5f * t));
        }
        case DrumHit::Snare: {
            const float freq = 185.0f + 90.0f * std::exp(-55.0f * t);
            return std::tanh(0.75f * n * std::exp(-14.0f * t) + 0.65f * osc.next(freq) * std::exp(-18.0f * t));
        }
        case DrumHit::TomTwice:
            // From sample 2812 the clock restarts at zero, so envelopes and pitch sweep begin
            // again: the noise envelope has decayed to about 0.31 and jumps back to 1. The
            // oscillator's phase is not reset and runs on.
            if (i >= SECOND_TOM_HIT_SAMPLE) {
                t = time_of(i - SECOND_TOM_HIT_SAMPLE);
            }
            [[fallthrough]];
        case DrumHit::Tom: {
            const float freq = 210.0f + 60.0f * std::exp(-60.0f * t);
            return std::tanh(0.55f * n * std::exp(-20.0f * t) + 0.45f * osc.next(freq) * std::exp(-24.0f * t));
        }
        case DrumHit::Hat:
            return std::clamp(0.65f * std::exp(-42.0f * t) * (0.25f * std::sin(TWO_PI * 4100.0f * t) + 0.75f * n),
                              -0.8f, 0.8f);
        case DrumHit::Cymbal:
            // The weights add up to 1.1, so the clamp can flatten peaks only during about the
            // first 18 ms, until the decay brings 1.1 below 0.9.
            return std::clamp(std::exp(-11.0f * t) * (0.2f * std::sin(TWO_PI * 4780.0f * t) + 0.7f * n +
                                                      0.2f * std::sin(TWO_PI * 3240.0f * t)),
                              -0.9f, 0.9f);
    }
    return 0.0f;
}

enum class ChopHit { Snare, Kick, Bed };

ChopHit chop_hit_of(std::size_t slice) {
    switch (slice) {
        case 4:
        case 7:
        case 9:
        case 12:
        case 14: return ChopHit::Snare;
        case 0:
        case 1:
        case 10: return ChopHit::Kick;
        default: return ChopHit::Bed;
    }
}

float chop_sample(ChopHit hit, float t, float n, SweptPhase& osc) {
    // The bed is computed for every hit and mixed under snare and kick, so the noise texture
    // continues through the accents.
    const float bed = 0.35f * std::exp(-16.0f * t) * (0.7f * n + 0.3f * std::sin(TWO_PI * 5120.0f * t));
    switch (hit) {
        case ChopHit::Snare: {
            const float freq = 220.0f + 110.0f * std::exp(-50.0f * t);
            return std::clamp(
                std::tanh(0.8f * n * std::exp(-13.0f * t) + 0.6f * osc.next(freq) * std::exp(-16.0f * t) + bed), -0.95f,
                0.95f);
        }
        case ChopHit::Kick: {
            const float freq = 54.0f + 160.0f * std::exp(-48.0f * t);
            // Bed and tone can reach 1.35 together at the onset; without tanh here, the clamp
            // alone limits the kick.
            return std::clamp(bed + osc.next(freq) * std::exp(-10.5f * t), -0.95f, 0.95f);
        }
        case ChopHit::Bed: return std::clamp(1.4f * bed, -0.95f, 0.95f);
    }
    return 0.0f;
}

// A plain sawtooth, not band-limited: the stab's grit is part of the sound.
float saw(float freq, float t) {
    // For t >= 0, x minus its whole part is the position within the cycle: 392 Hz at 0.01 s gives
    // 3.92, then 0.92, then 0.84.
    const float x = freq * t;
    return 2.0f * (x - std::trunc(x)) - 1.0f;
}

}  // namespace

std::vector<float> synthesize_drum_break() {
    std::vector<float> out;
    out.reserve(BANK_SLICES * BANK_SLICE_SAMPLES);
    // The fixed seed makes every run produce the same samples. Noise is drawn exactly once per
    // sample, so an extra draw would change everything after it.
    BankNoise noise(0x12345678u);
    for (const DrumHit hit : DRUM_BREAK_HITS) {
        SweptPhase osc;
        for (std::size_t i = 0; i < BANK_SLICE_SAMPLES; ++i) {
            out.push_back(drum_hit_sample(hit, i, noise.next(), osc));
        }
    }
    return out;
}

std::vector<float> synthesize_amen_chop() {
    std::vector<float> out;
    out.reserve(BANK_SLICES * BANK_SLICE_SAMPLES);
    BankNoise noise(0x87654321u);
    for (std::size_t slice = 0; slice < BANK_SLICES; ++slice) {
        SweptPhase osc;
        const ChopHit hit = chop_hit_of(slice);
        for (std::size_t i = 0; i < BANK_SLICE_SAMPLES; ++i) {
            out.push_back(chop_sample(hit, time_of(i), noise.next(), osc));
        }
    }
    return out;
}

std::vector<float> synthesize_chord_stab() {
    std::vector<float> out(SAMPLE_RATE_HZ);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float t = time_of(i);
        // C4, E-flat 4, G4, B-flat 4, D5, summed in this order.
        const float sum = saw(311.13f, t) + saw(261.63f, t) + saw(392.0f, t) + saw(466.16f, t) + saw(587.33f, t);
        // All five saws start at -1, so the sum starts at -5; the attack factor is zero at t = 0
        // and rises with a 4 ms time constant, which avoids a click.
        const float envelope = std::exp(-4.5f * t) * (1.0f - std::exp(-250.0f * t));
        out[i] = std::tanh(0.32f * sum * envelope);
    }
    return out;
}

std::vector<float> synthesize_vocal_phrase() {
    std::vector<float> out(SAMPLE_RATE_HZ);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float t = time_of(i);
        const float envelope = std::exp(-2.2f * t) * (1.0f - std::exp(-80.0f * t));
        // f0 multiplies t directly, without a phase accumulator: the factory take is defined this way,
        // so its growing pitch wobble is part of the sound, not a slip.
        const float f0 = 220.0f + 3.5f * std::sin(TWO_PI * 5.5f * t);
        const float voice = std::sin(TWO_PI * f0 * t);
        // Formant sweeps in radians per second, without 2 pi.
        const float formant_a = 1450.0f + 450.0f * std::cos(4.5f * t);
        const float formant_b = 650.0f + 250.0f * std::sin(3.0f * t);
        out[i] =
            std::tanh(0.65f * envelope *
                      (voice + 0.35f * std::sin(TWO_PI * formant_a * t) + 0.55f * std::sin(TWO_PI * formant_b * t)));
    }
    return out;
}

std::array<SampleSlotData, NUM_SAMPLE_SLOTS> ensure_default_wav_bank(const std::filesystem::path& folder) {
    // Writing comes first so that files created now are loaded by the same call.
    write_missing_default_wav_files(folder);
    return load_default_wav_bank(folder);
}

void write_missing_default_wav_files(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);

    using Recipe = std::vector<float> (*)();
    // Matched by index to DEFAULT_BANK_FILE_NAMES, so both must keep the same order. Holding
    // functions rather than buffers means only missing files cost any synthesis.
    constexpr std::array<Recipe, DEFAULT_BANK_FILES> RECIPES = {
        synthesize_drum_break,
        synthesize_amen_chop,
        synthesize_chord_stab,
        synthesize_vocal_phrase,
    };
    for (std::size_t k = 0; k < DEFAULT_BANK_FILES; ++k) {
        const auto path = folder / DEFAULT_BANK_FILE_NAMES[k];
        std::error_code missing;
        // An existing file is kept whatever it contains. If the check itself fails, nothing is
        // written, since a file may be there.
        if (!std::filesystem::exists(path, missing) && !missing) {
            (void)save_wav_48k(path, RECIPES[k]());  // a failed write leaves the slot empty when loaded
        }
    }
}

std::array<SampleSlotData, NUM_SAMPLE_SLOTS> load_default_wav_bank(const std::filesystem::path& folder) {
    std::array<SampleSlotData, NUM_SAMPLE_SLOTS> slots{};
    for (std::size_t k = 0; k < DEFAULT_BANK_FILES; ++k) {
        const auto path = folder / DEFAULT_BANK_FILE_NAMES[k];
        auto loaded = load_wav_resampled_48k(path);
        if (loaded.ok()) {
            // Slot k belongs to file k: a failed load leaves its own slot empty and does not shift
            // the later ones.
            slots[k] =
                SampleSlotData::from_samples(std::string(DEFAULT_BANK_FILE_NAMES[k]), path, std::move(loaded.samples));
        }
    }
    return slots;
}

}  // namespace quillmoth::sampler
