// A voice rendered a block at a time against the same voice rendered frame by frame: the same samples bit
// for bit, the same MIDI and the same silence, with every modulation destination and filter type, notes that
// end inside a block, samples that end inside a block and engine switches.
#include "synth/multi_synth_voice.hpp"

#include "dsp/denormal_guard.hpp"
#include "sampler/preallocated_sample_pool.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillmoth::synth {
namespace {

constexpr float RATE = 48000.0f;

struct BlockCase {
    const char* name;
    state::InstrumentSlot slot;
    std::uint8_t switch_to_engine;  // the engine a later instrument change switches to, while a note sounds
};

// Modulator rows: ENV 1 {-, -, attack, decay, release|sustain}, ENV 2 {dest, amount, attack, decay,
// release|sustain}, LFO 1 and 2 {dest, amount, shape, rate, retrigger}. Destinations: 1 amplitude, 2 cutoff,
// 3 pitch, 4 control B, 5 control C, 6 pan.
state::InstrumentSlot instrument(std::uint8_t engine, std::array<std::uint8_t, 4> params, std::uint8_t filter_type,
                                 std::array<std::array<std::uint8_t, 5>, 4> modulators) {
    state::InstrumentSlot slot;
    slot.engine = engine;
    slot.param_a = params[0];
    slot.param_b = params[1];
    slot.param_c = params[2];
    slot.param_d = params[3];
    slot.filter_type = filter_type;
    slot.cutoff = 0x90;
    slot.resonance = 0x60;
    slot.modulators = modulators;
    return slot;
}

std::vector<BlockCase> cases() {
    std::vector<BlockCase> all = {
        // A short decay to no sustain: the note ends inside a block.
        {"WAVE PULSE, pitch, cutoff and pan moving",
         instrument(
             0, {0, 0x60, 0, 0x40}, 0,
             {{{0, 0, 0x02, 0x0C, 0x01}, {2, 0xC0, 0x10, 0x40, 0x40}, {3, 0x40, 0, 0x90, 1}, {6, 0xFF, 1, 0x60, 0}}}),
         2},
        {"WAVE SCAN, control C and amplitude",
         instrument(
             0, {5, 0x80, 0x80, 0}, 1,
             {{{0, 0, 0x10, 0x30, 0x61}, {1, 0x80, 0x20, 0x20, 0x30}, {5, 0xFF, 2, 0xA0, 0}, {4, 0x80, 3, 0x40, 1}}}),
         3},
        // Scan swept across all three table pairs under hard sync.
        {"WAVE SCAN, hard sync",
         instrument(
             0, {5, 0x40, 0x60, 0xA0}, 0,
             {{{0, 0, 0x04, 0x40, 0x62}, {3, 0x30, 0x10, 0x30, 0x40}, {5, 0xFF, 0, 0xB0, 1}, {6, 0x60, 1, 0x40, 0}}}),
         1},
        {"FM DUAL, controls B and C",
         instrument(
             1, {3, 2, 0x80, 0x60}, 2,
             {{{0, 0, 0x08, 0xC0, 0xA2}, {4, 0xA0, 0x30, 0x50, 0x20}, {5, 0x80, 2, 0x50, 0}, {2, 0x70, 0, 0x30, 1}}}),
         0},
        {"MACRO VOWEL, cutoff and pitch",
         instrument(2, {1, 0x60, 0x90, 0x40}, 3,
                    {{{0, 0, 0x04, 0x20, 0x80}, {0, 0, 0, 0, 0}, {2, 0xFF, 0, 0xC0, 0}, {3, 0x30, 1, 0x70, 1}}}),
         5},
        {"MACRO PLUCK STRING, pitch and controls moving",
         instrument(
             2, {5, 0x70, 0x50, 0x30}, 0,
             {{{0, 0, 0x02, 0x60, 0x52}, {4, 0x90, 0x10, 0x30, 0x40}, {3, 0x50, 0, 0x90, 1}, {5, 0xC0, 1, 0x50, 0}}}),
         0},
        {"DETUNE, spread and pan",
         instrument(
             3, {2, 0x80, 0x90, 0xC0}, 0,
             {{{0, 0, 0x04, 0x50, 0x01}, {6, 0xFF, 0x40, 0x80, 0x40}, {4, 0xFF, 0, 0x80, 0}, {5, 0x80, 3, 0x20, 0}}}),
         1},
        // Slot 1 holds a short sample: it ends inside a block while the envelope still runs.
        {"SAMPLER ONE-SHOT ending",
         instrument(4, {0, 0x10, 0xFF, 0x98}, 0,
                    {{{0, 0, 0x00, 0xFF, 0xF4}, {2, 0x80, 0x10, 0x40, 0x40}, {6, 0x80, 0, 0x80, 0}, {0, 0, 0, 0, 0}}}),
         0},
        // A long looped sample under a short envelope: the envelope ends inside a block first.
        {"SAMPLER LOOP, envelope ending",
         instrument(4, {1, 0x00, 0x80, 0x80}, 1,
                    {{{0, 0, 0x00, 0x28, 0x00}, {0, 0, 0, 0, 0}, {2, 0xFF, 0, 0xFF, 1}, {0, 0, 0, 0, 0}}}),
         4},
        // The note's end queues its note-off.
        {"MIDI OUT, short note",
         instrument(5, {3, 0x10, 0x40, 0x50}, 0,
                    {{{0, 0, 0x00, 0x00, 0x00}, {0, 0, 0, 0, 0}, {3, 0x80, 0, 0x80, 0}, {0, 0, 0, 0, 0}}}),
         0},
    };
    // Every FM algorithm, with operator 4's feedback and the index moving.
    static constexpr std::array<const char*, 8> FM_NAMES = {"FM STACK",  "FM BRANCH", "FM 4>3>1 + 2>1", "FM DUAL",
                                                            "FM COMMON", "FM ORGAN",  "FM HARM",        "FM ADDITIVE"};
    for (std::uint8_t algorithm = 0; algorithm < 8; ++algorithm) {
        all.push_back({FM_NAMES[algorithm],
                       instrument(1, {algorithm, static_cast<std::uint8_t>(algorithm * 3), 0x90, 0xB0}, algorithm & 3,
                                  {{{0, 0, 0x04, 0x60, 0x81},
                                    {5, 0xC0, 0x20, 0x40, 0x40},
                                    {4, 0xFF, 0, 0x70, 0},
                                    {3, 0x40, 1, 0x50, 1}}}),
                       2});
    }
    return all;
}

struct Rendered {
    std::vector<std::uint32_t> bits;     // left and right of every frame
    std::vector<std::uint32_t> packets;  // status, data 1, data 2 of each MIDI message; a block ends with ~0
    std::vector<std::uint64_t> state;    // after each block: envelope levels, LFO phase, sample position
};

void pop_all(MultiSynthVoice& voice, Rendered& out) {
    midi::MidiPacket packet;
    while (voice.pop_midi_packet(packet)) {
        out.packets.push_back(std::uint32_t{packet.bytes[0]} << 16 | std::uint32_t{packet.bytes[1]} << 8 |
                              packet.bytes[2]);
    }
}

// The same script of notes, modifiers and instrument changes between blocks of uneven sizes, rendered a
// block at a time or a frame at a time.
Rendered play(const BlockCase& c, const std::shared_ptr<sampler::PreallocatedSamplePool>& pool, bool blocks) {
    MultiSynthVoice voice(RATE, pool);
    voice.apply_instrument_params(c.slot);
    Rendered out;
    constexpr std::array<std::size_t, 11> SIZES = {64, 1, 17, 64, 200, 3, 64, 33, 130, 64, 251};
    std::vector<StereoFrame> frames;
    for (std::size_t b = 0; b < 120; ++b) {
        switch (b % 20) {
            case 0: voice.note_on(static_cast<float>(40 + b % 30), 0.9f); break;
            case 4: {
                StepModifiers mods;
                mods.arp_on = true;
                mods.arp_offsets = {0.0f, 4.0f, 7.0f};
                mods.arp_step = static_cast<std::uint8_t>(b % 3);
                mods.pan_on = b % 40 == 4;
                mods.pan = 0.2f;
                mods.res_on = true;
                mods.res = 0.5f;
                voice.set_step_modifiers(mods);
                break;
            }
            case 13: voice.note_off(); break;
            case 16: {
                StepModifiers mods;
                mods.cut_on = true;
                mods.cut = 0.4f;
                mods.vol_on = true;
                mods.vol = 0.7f;
                voice.set_step_modifiers(mods);
                voice.note_on(50.0f, 1.2f);
                break;
            }
            case 18:
                if (b == 58) {
                    state::InstrumentSlot other = c.slot;
                    other.engine = c.switch_to_engine;
                    voice.apply_instrument_params(other);
                    voice.note_on(55.0f, 1.0f);
                }
                break;
            default: break;
        }
        frames.assign(SIZES[b % SIZES.size()], StereoFrame{0.0f, 0.0f});
        if (blocks) {
            if (!voice.render_block(frames)) {
                frames.assign(frames.size(), StereoFrame{0.0f, 0.0f});  // silent throughout
            }
        } else {
            for (StereoFrame& frame : frames) {
                frame = voice.render_frame();
            }
        }
        for (const StereoFrame& frame : frames) {
            out.bits.push_back(std::bit_cast<std::uint32_t>(frame[0]));
            out.bits.push_back(std::bit_cast<std::uint32_t>(frame[1]));
        }
        pop_all(voice, out);
        out.packets.push_back(~0U);
        for (const double value : {voice.stage().env1.level, voice.stage().env2.level, voice.stage().lfo1.phase,
                                   voice.sampler().position, voice.sampler().direction}) {
            out.state.push_back(std::bit_cast<std::uint64_t>(value));
        }
        out.state.push_back(voice.sampler().sample_playing ? 1 : 0);
    }
    return out;
}

TEST(VoiceBlockRender, EveryEngineGivesTheFramesOfFrameByFrameBitForBit) {
    dsp::disable_denormals();
    auto pool = std::make_shared<sampler::PreallocatedSamplePool>();
    for (std::size_t i = 0; i < 96000; ++i) {
        pool->store(0, i, 0.6f * std::sin(0.013f * static_cast<float>(i)));
    }
    pool->set_length(0, 96000);
    for (std::size_t i = 0; i < 700; ++i) {
        pool->store(1, i, 0.5f * std::sin(0.05f * static_cast<float>(i)));
    }
    pool->set_length(1, 700);

    // Both builds of the stage's loops, where the processor has both.
    const StageLanes lanes_before = stage_lanes_in_use();
    for (const StageLanes lanes : {StageLanes::Baseline, StageLanes::Avx2}) {
        if (!use_stage_lanes(lanes)) {
            continue;
        }
        for (const BlockCase& c : cases()) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(lanes == StageLanes::Avx2 ? "AVX2" : "baseline");
            const Rendered frame_by_frame = play(c, pool, false);
            const Rendered by_blocks = play(c, pool, true);
            ASSERT_EQ(by_blocks.bits.size(), frame_by_frame.bits.size());
            std::size_t sounding = 0;
            for (std::size_t i = 0; i < by_blocks.bits.size(); ++i) {
                ASSERT_EQ(by_blocks.bits[i], frame_by_frame.bits[i]) << "frame " << i / 2 << " channel " << i % 2;
                sounding += by_blocks.bits[i] != 0 ? 1 : 0;
            }
            EXPECT_GT(sounding, 2000U);  // the script plays, not just silence
            EXPECT_EQ(by_blocks.packets, frame_by_frame.packets);
            EXPECT_EQ(by_blocks.state, frame_by_frame.state);
        }
    }
    use_stage_lanes(lanes_before);
}

}  // namespace
}  // namespace quillmoth::synth
