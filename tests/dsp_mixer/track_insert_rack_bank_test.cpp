// The sixteen-track bank against sixteen single racks: the same output, bit for bit, through parameter
// changes, silences and every stage.
#include "dsp/denormal_guard.hpp"
#include "dsp_mixer/track_insert_rack.hpp"
#include "dsp_mixer/track_insert_rack_bank.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace quillmoth::dsp_mixer {
namespace {

TEST(TrackInsertRackBank, MatchesSixteenSingleRacksBitForBit) {
    dsp::disable_denormals();
    constexpr float RATE = 44100.0f;
    TrackInsertRackBank bank(RATE);
    std::vector<TrackInsertRack> racks(BANK_TRACKS, TrackInsertRack(RATE));
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> mood(0, 9);

    // Per track: how loud it is now and whether it is silent (both sides, or one side only).
    std::vector<float> loudness(BANK_TRACKS, 0.5f);
    std::vector<int> silence(BANK_TRACKS, 0);
    for (int frame = 0; frame < 200'000; ++frame) {
        for (std::size_t t = 0; t < BANK_TRACKS; ++t) {
            if ((frame + static_cast<int>(t) * 977) % 5000 == 0) {
                state::TrackFxParams p{};
                for (auto& b : p) {
                    b = static_cast<std::uint8_t>(byte(rng));
                }
                // Often flat EQ, crusher or decimator off, gate off, so the skip paths are taken too.
                if (mood(rng) < 4) p[0] = p[1] = p[2] = 0x80;
                if (mood(rng) < 4) p[5] = 0xFF;
                if (mood(rng) < 4) p[6] = 0xFF;
                if (mood(rng) < 3) p[11] = 0x00;
                bank.apply_params(t, p);
                racks[t].apply_params(p);
            }
            if ((frame + static_cast<int>(t) * 331) % 1500 == 0) {
                const int m = mood(rng);
                silence[t] = m < 3 ? m : 0;  // 1: exact silence, 2: silent left only
                loudness[t] = m == 9 ? 1e-5f : (m == 8 ? 3.0f : 0.6f);
            }
        }
        TrackFrames frames;
        std::vector<StereoFrame> expected(BANK_TRACKS);
        for (std::size_t t = 0; t < BANK_TRACKS; ++t) {
            StereoFrame in{loudness[t] * unit(rng), loudness[t] * unit(rng)};
            if (silence[t] == 1 || frame % 20000 >= 19500) {  // now and then the whole song is silent
                in = {};
            } else if (silence[t] == 2) {
                in.left = 0.0f;
            }
            frames.left.v[t] = in.left;
            frames.right.v[t] = in.right;
            expected[t] = racks[t].process(in);
        }
        bank.process(frames);
        for (std::size_t t = 0; t < BANK_TRACKS; ++t) {
            ASSERT_EQ(frames.left.v[t], expected[t].left) << "track " << t << " frame " << frame;
            ASSERT_EQ(frames.right.v[t], expected[t].right) << "track " << t << " frame " << frame;
        }
    }
}

TEST(TrackInsertRackBank, IgnoresTracksOutOfRange) {
    TrackInsertRackBank bank(48000.0f);
    state::TrackFxParams p = state::DEFAULT_TRACK_FX_PARAMS;
    p[4] = 0xFF;
    bank.apply_params(BANK_TRACKS, p);
    for (std::size_t t = 0; t < BANK_TRACKS; ++t) {
        EXPECT_FALSE(bank.settings(t).drive_on) << t;
    }
}

}  // namespace
}  // namespace quillmoth::dsp_mixer
