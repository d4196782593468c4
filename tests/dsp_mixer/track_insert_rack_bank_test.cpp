// The sixteen-track bank against sixteen single racks: the same output, bit for bit, through parameter
// changes, silences and every stage.
#include "dsp_mixer/track_insert_rack_bank.hpp"
#include "dsp/denormal_guard.hpp"
#include "dsp_mixer/track_insert_rack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
                if (mood(rng) < 4)
                    p[0] = p[1] = p[2] = 0x80;
                if (mood(rng) < 4)
                    p[5] = 0xFF;
                if (mood(rng) < 4)
                    p[6] = 0xFF;
                if (mood(rng) < 3)
                    p[11] = 0x00;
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

// The bank leaves out the EQ, the colour stage, its decimator and the gate while no track uses them.
// Each case starts with every track on a setting that has the stage off, then switches it on for one
// track for a while.
TEST(TrackInsertRackBank, MatchesSingleRacksWhileStagesAreUnusedAndWhenOneTrackTakesThemUp) {
    dsp::disable_denormals();
    constexpr float RATE = 48000.0f;
    struct Case {
        const char* name;
        state::TrackFxParams everyone;   // the stage off
        state::TrackFxParams one_track;  // the stage on
    };
    const state::TrackFxParams defaults = state::DEFAULT_TRACK_FX_PARAMS;
    const Case cases[] = {
        {"new project, EQ taken up",
         defaults,
         {0xA0, 0x60, 0xB0, 0x60, 0x00, 0xFF, 0xFF, 0xC0, 0xC0, 0x40, 0x30, 0x00}},
        {"new project, drive taken up",
         defaults,
         {0x80, 0x80, 0x80, 0x60, 0x90, 0xFF, 0xFF, 0xC0, 0xC0, 0x40, 0x30, 0x00}},
        {"new project, crusher and decimator taken up",
         defaults,
         {0x80, 0x80, 0x80, 0x60, 0x00, 0x40, 0x90, 0xA0, 0xC0, 0x40, 0x30, 0x00}},
        {"new project, gate taken up",
         defaults,
         {0x80, 0x80, 0x80, 0x60, 0x00, 0xFF, 0xFF, 0xC0, 0x30, 0x40, 0x00, 0x60}},
        {"compressor off everywhere, all stages taken up",
         {0x80, 0x80, 0x80, 0x60, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x30, 0x00},
         {0xA0, 0x60, 0xB0, 0x60, 0x80, 0xC0, 0x80, 0x80, 0x40, 0x80, 0x30, 0x10}},
    };
    for (const Case& c : cases) {
        TrackInsertRackBank bank(RATE);
        std::vector<TrackInsertRack> racks(BANK_TRACKS, TrackInsertRack(RATE));
        for (std::size_t t = 0; t < BANK_TRACKS; ++t) {
            bank.apply_params(t, c.everyone);
            racks[t].apply_params(c.everyone);
        }
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> unit(-0.8f, 0.8f);
        for (int frame = 0; frame < 30'000; ++frame) {
            // Track 6 takes the stage up for the middle third, then gives it back.
            if (frame == 10'000 || frame == 20'000) {
                const state::TrackFxParams& p = frame == 10'000 ? c.one_track : c.everyone;
                bank.apply_params(6, p);
                racks[6].apply_params(p);
            }
            TrackFrames frames;
            std::vector<StereoFrame> expected(BANK_TRACKS);
            for (std::size_t t = 0; t < BANK_TRACKS; ++t) {
                // Loud and quiet stretches, so that the gate opens and closes and the compressor works.
                const float level = (frame / 4000) % 2 == 0 ? 1.0f : 0.003f;
                StereoFrame in{level * unit(rng), level * unit(rng)};
                if ((frame / 700 + static_cast<int>(t)) % 5 == 0) {
                    in = {};  // tracks fall silent now and then, the one with the stage included
                }
                frames.left.v[t] = in.left;
                frames.right.v[t] = in.right;
                expected[t] = racks[t].process(in);
            }
            bank.process(frames);
            for (std::size_t t = 0; t < BANK_TRACKS; ++t) {
                ASSERT_EQ(frames.left.v[t], expected[t].left) << c.name << ", track " << t << " frame " << frame;
                ASSERT_EQ(frames.right.v[t], expected[t].right) << c.name << ", track " << t << " frame " << frame;
            }
        }
    }
}

// Pieces of any length for a changing set of tracks packed in any order (far apart, side by side, one
// alone): each track gives what its own rack gives, frames of silence inside a piece included, and a
// track left out of a piece keeps its state as a silent rack would.
TEST(TrackInsertRackBank, PiecesOfGatheredTracksMatchSingleRacks) {
    dsp::disable_denormals();
    constexpr float RATE = 48000.0f;
    TrackInsertRackBank bank(RATE);
    std::vector<TrackInsertRack> racks(BANK_TRACKS, TrackInsertRack(RATE));
    // Every stage on for half the tracks, the decimator with different lengths, the rest as new.
    for (std::size_t t = 0; t < BANK_TRACKS; t += 2) {
        const state::TrackFxParams p = {0xA0,
                                        0x60,
                                        0xB0,
                                        static_cast<std::uint8_t>(0x30 + 8 * t),
                                        0x80,
                                        0xC0,
                                        static_cast<std::uint8_t>(0x70 + 4 * t),
                                        0x80,
                                        0x40,
                                        0x80,
                                        0x30,
                                        0x10};
        bank.apply_params(t, p);
        racks[t].apply_params(p);
    }
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> unit(-0.9f, 0.9f);
    std::uniform_int_distribution<std::size_t> length(1, INSERT_PIECE_FRAMES);
    std::uniform_int_distribution<int> percent(0, 99);
    const std::vector<std::vector<std::uint8_t>> sets = {{0, 15}, {0, 1}, {15, 0}, {7}, {3, 9, 12, 1, 14}, {}};
    for (int n = 0; n < 3000; ++n) {
        std::vector<std::uint8_t> tracks;
        if (n % 7 == 6) {
            for (std::uint8_t t = 0; t < BANK_TRACKS; ++t) {
                if (percent(rng) < 50) {
                    tracks.push_back(t);
                }
            }
            std::shuffle(tracks.begin(), tracks.end(), rng);
        } else {
            tracks = sets[(n / 40) % sets.size()];
        }
        const std::size_t frames = length(rng);
        InsertPiece& piece = bank.piece();
        piece.track_count = tracks.size();
        std::vector<std::vector<StereoFrame>> expected(BANK_TRACKS, std::vector<StereoFrame>(frames));
        for (std::size_t t = 0; t < BANK_TRACKS; ++t) {
            const auto lane = std::find(tracks.begin(), tracks.end(), t);
            const bool gathered = lane != tracks.end();
            const int quiet = percent(rng);
            for (std::size_t i = 0; i < frames; ++i) {
                StereoFrame in{unit(rng), unit(rng)};
                // Loud and faint stretches, silent frames, one side silent.
                if ((n / 100) % 3 == 1) {
                    in = {in.left * 0.002f, in.right * 0.002f};
                }
                if (!gathered || (quiet < 30 && percent(rng) < 40)) {
                    in = {};
                } else if (quiet > 90) {
                    in.right = 0.0f;
                }
                if (gathered) {
                    const auto k = static_cast<std::size_t>(lane - tracks.begin());
                    piece.tracks[k] = static_cast<std::uint8_t>(t);
                    piece.left[i].v[k] = in.left;
                    piece.right[i].v[k] = in.right;
                }
                expected[t][i] = racks[t].process(in);
            }
        }
        bank.process_piece(frames);
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            for (std::size_t i = 0; i < frames; ++i) {
                const StereoFrame& e = expected[tracks[k]][i];
                ASSERT_EQ(piece.left[i].v[k], e.left) << "piece " << n << " track " << int{tracks[k]} << " frame " << i;
                ASSERT_EQ(piece.right[i].v[k], e.right)
                    << "piece " << n << " track " << int{tracks[k]} << " frame " << i;
            }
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
