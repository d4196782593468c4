// Rendering every engine with notes and parameter changes allocates nothing on the audio thread.
#include "synth/multi_synth_voice.hpp"

#include "dsp/denormal_guard.hpp"
#include "sampler/preallocated_sample_pool.hpp"
#include "support/allocation_counter.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace quillmoth::synth {
namespace {

// One voice serves all six engines in turn, so each later engine is selected on a voice that has
// already played. The last step starts at frame 996000 and its note-off would fall on frame
// 1000000, past the loop, so the next engine takes over from a note that was never released.
TEST(SynthRealtime, MillionFramesOfEachEngineWithoutAnAllocation) {
    QM_SKIP_WITHOUT_ALLOCATION_COUNTER();
    dsp::disable_denormals();
    auto pool = std::make_shared<sampler::PreallocatedSamplePool>();
    for (std::size_t i = 0; i < 48000; ++i) {
        pool->store(0, i, std::sin(0.01f * static_cast<float>(i)));
    }
    pool->set_length(0, 48000);
    MultiSynthVoice voice(48000.0f, pool);
    midi::MidiPacket packet;

    for (std::uint8_t engine = 0; engine < 6; ++engine) {
        state::InstrumentSlot slot;
        slot.engine = engine;
        slot.param_b = 0x03;  // sampler: slot 0
        std::array<StereoFrame, 1> frame{};
        double energy = 0.0;
        // Counting starts after the pool and voice are built, so their setup allocations stay out,
        // but the first switch to this engine is included.
        test::AllocationCounter counter;
        for (std::size_t i = 0; i < 1'000'000; ++i) {
            if (i % 6000 == 0) {
                // A new step: vary the instrument, the modifiers and the note.
                const auto step = static_cast<std::uint8_t>(i / 6000);
                slot.param_a = step;
                // The product wraps at 256: step 7 gives 259, stored as 3. The odd factors keep
                // the values from repeating within the 167 steps.
                slot.param_c = static_cast<std::uint8_t>(step * 37);
                slot.param_d = static_cast<std::uint8_t>(step * 53);
                slot.cutoff = static_cast<std::uint8_t>(step * 29);
                slot.filter_type = step & 3;
                voice.apply_instrument_params(slot);
                StepModifiers mods;
                mods.arp_on = (step & 1) != 0;
                mods.arp_offsets = {0.0f, 3.0f, 7.0f};
                mods.arp_step = step % 3;
                mods.cut_on = (step & 2) != 0;
                mods.cut = 0.3f;
                voice.set_step_modifiers(mods);
                // Notes run from 36 to 115, then start again at step 80. Steps 72 to 79 reach 108
                // and above, where the sampler previews the whole sample.
                voice.note_on(static_cast<float>(36 + step % 80), 0.8f);
            } else if (i % 6000 == 4000) {
                voice.note_off();
            }
            voice.render_stereo(frame);
            energy += std::fabs(frame[0][0]);
            // Emptied after every frame so that messages do not pile up over the run.
            while (voice.pop_midi_packet(packet)) {
            }
        }
        EXPECT_EQ(counter.count(), 0u) << "engine " << int(engine);
        // The energy check shows that the zero count came from sounding notes, not silence. Engine
        // 5 is MIDI OUT, so no audio level is required of it.
        if (engine != 5) {
            EXPECT_GT(energy, 1.0) << "engine " << int(engine) << " never sounded";
        }
    }
}

}  // namespace
}  // namespace quillmoth::synth
