// The insert rack, the sixteen-track bank and the send effects allocate nothing while frames render and parameters change.
#include "dsp/denormal_guard.hpp"
#include "dsp_mixer/global_fx_processor.hpp"
#include "dsp_mixer/track_insert_rack.hpp"
#include "dsp_mixer/track_insert_rack_bank.hpp"

#include "support/allocation_counter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quillmoth::dsp_mixer {
namespace {

// Runs one rack, the bank and the send effects side by side for a million frames, summing rack and
// bank output into every bus, and counts allocations over the whole loop.
TEST(MixerRealTime, MillionFramesWithParameterChangesAllocateNothing) {
    QM_SKIP_WITHOUT_ALLOCATION_COUNTER();
    dsp::disable_denormals();
    TrackInsertRack rack(48000.0f);
    TrackInsertRackBank bank(48000.0f);
    GlobalFxProcessor fx(48000.0f);
    std::mt19937 rng(7);
    // Drawn as int because the standard does not allow uniform_int_distribution over a byte type.
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);

    double energy = 0.0;
    // Built after the processors and generators, so whatever their constructors allocate stays out
    // of the count.
    const test::AllocationCounter counter;
    for (int i = 0; i < 1'000'000; ++i) {
        if (i % 4096 == 0) {
            state::TrackFxParams track{};
            state::GlobalFxBytes global{};
            for (auto& b : track) {
                b = static_cast<std::uint8_t>(byte(rng));
            }
            for (auto& b : global) {
                b = static_cast<std::uint8_t>(byte(rng));
            }
            rack.apply_params(track);
            // Changes one track at a time: frame 0 sets track 0, frame 4096 track 1, and frame
            // 65536 comes back to track 0.
            bank.apply_params(static_cast<std::size_t>(i / 4096) % BANK_TRACKS, track);
            fx.apply_params(global);
            // Gives 30 to 285 bpm, inside the 30..300 range that the delay accepts unclamped.
            fx.set_bpm(30.0f + static_cast<float>(byte(rng)));
        }
        // Stretches of exact silence between bursts, as a voice gives between notes.
        const bool silent = (i / 3000) % 4 == 3;
        // Frames 9000 to 11999 of every 12000 are silent.
        const StereoFrame voice = silent ? StereoFrame{} : StereoFrame{sample(rng), sample(rng)};
        const StereoFrame track_out = rack.process(voice);
        TrackFrames frames;
        // Refilled each frame because the bank writes its output over its input.
        frames.left.v.fill(voice.left);
        frames.right.v.fill(voice.right);
        bank.process(frames);
        const StereoFrame bus{track_out.left + frames.left.v[3], track_out.right + frames.right.v[9]};
        const StereoFrame master = fx.process({bus, bus, bus, bus});
        // Magnitudes cannot cancel, and a NaN or infinity stays in the sum, so one check after the
        // loop covers every frame.
        energy += std::fabs(master.left) + std::fabs(master.right);
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(energy));
    EXPECT_GT(energy, 0.0);
}

}  // namespace
}  // namespace quillmoth::dsp_mixer
