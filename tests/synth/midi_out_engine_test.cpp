// The MIDI OUT engine: the exact messages of notes, program and CC changes, held notes and the queue.
#include "synth/multi_synth_voice.hpp"

#include "support/instrument_fixture.hpp"
#include "support/signal.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillmoth::synth {
namespace {

using midi::MidiPacket;
constexpr float RATE = 48000.0f;

std::vector<MidiPacket> drain(MultiSynthVoice& voice) {
    std::vector<MidiPacket> out;
    MidiPacket p;
    while (voice.pop_midi_packet(p)) {
        out.push_back(p);
    }
    return out;
}

// Channel 3 (A = 02), program 5, CC A 0x40 / 2 = 32, CC B 0x20 / 2 = 16, cutoff E0 / 2 = 112 on lane C,
// pan 80 / 2 = 64 on lane D; a short envelope (decay 0x10, sustain 0) so notes end by themselves.
state::InstrumentSlot midi_instrument() {
    auto slot = test::steady_instrument(5);
    slot.param_a = 0x02;
    slot.param_b = 0x05;
    slot.param_c = 0x40;
    slot.param_d = 0x20;
    slot.cutoff = 0xE0;
    slot.pan = 0x80;
    slot.modulators[0] = {0x01, 0xFF, 0x00, 0x10, 0x00};
    return slot;
}

TEST(MidiOutEngine, TwoNotesInARowSendTheChangedMessagesOnly) {
    MultiSynthVoice voice(RATE, nullptr);
    auto slot = midi_instrument();
    voice.apply_instrument_params(slot);
    voice.note_on(60.0f, 1.0f);
    EXPECT_EQ(drain(voice), (std::vector<MidiPacket>{
                                MidiPacket::of(0xC2, 0x05),
                                MidiPacket::of(0xB2, 1, 32),
                                MidiPacket::of(0xB2, 71, 16),
                                MidiPacket::of(0xB2, 74, 112),
                                MidiPacket::of(0xB2, 10, 64),
                                MidiPacket::of(0x92, 60, 100),
                            }));

    // Lane A changes through the instrument, lane C through a CUT override (0.5 x 127 rounds to 64);
    // the program and lanes B and D are unchanged and stay quiet.
    slot.param_c = 0x50;
    voice.apply_instrument_params(slot);
    StepModifiers mods;
    mods.cut_on = true;
    mods.cut = 0.5f;
    voice.set_step_modifiers(mods);
    voice.note_on(62.0f, 0.5f);
    EXPECT_EQ(drain(voice), (std::vector<MidiPacket>{
                                MidiPacket::of(0x82, 60, 0),
                                MidiPacket::of(0xB2, 1, 40),
                                MidiPacket::of(0xB2, 74, 64),
                                MidiPacket::of(0x92, 62, 50),
                            }));
}

TEST(MidiOutEngine, ProgramChangeOnlyWhenItChangesAndNeverFrom0x80) {
    MultiSynthVoice voice(RATE, nullptr);
    auto slot = midi_instrument();
    const auto programs_sent = [&](std::uint8_t program) {
        slot.param_b = program;
        voice.apply_instrument_params(slot);
        voice.note_on(60.0f, 1.0f);
        std::vector<MidiPacket> sent;
        for (const auto& p : drain(voice)) {
            if ((p.bytes[0] & 0xF0) == 0xC0) {
                sent.push_back(p);
            }
        }
        return sent;
    };
    EXPECT_EQ(programs_sent(0x05), (std::vector<MidiPacket>{MidiPacket::of(0xC2, 0x05)}));
    EXPECT_TRUE(programs_sent(0x05).empty());
    EXPECT_EQ(programs_sent(0x06), (std::vector<MidiPacket>{MidiPacket::of(0xC2, 0x06)}));
    EXPECT_TRUE(programs_sent(0x80).empty());
    EXPECT_TRUE(programs_sent(0xFF).empty());
    EXPECT_EQ(programs_sent(0x05), (std::vector<MidiPacket>{MidiPacket::of(0xC2, 0x05)}));
}

TEST(MidiOutEngine, NoteOffWhenTheEnvelopeEndsOrOnNoteOff) {
    MultiSynthVoice voice(RATE, nullptr);
    voice.apply_instrument_params(midi_instrument());
    voice.note_on(64.0f, 1.0f);
    drain(voice);
    // The monitor tone sounds while the envelope runs, then the note-off follows its end, once.
    EXPECT_GT(test::rms(test::render(voice, 480).left), 0.0);
    std::size_t frames = 0;
    while (voice.queued_midi_count() == 0 && frames < 96000) {
        test::skip(voice, 1);
        ++frames;
    }
    EXPECT_FALSE(voice.sounding());
    EXPECT_EQ(drain(voice), (std::vector<MidiPacket>{MidiPacket::of(0x82, 64, 0)}));
    test::skip(voice, 480);
    EXPECT_EQ(voice.queued_midi_count(), 0u);

    voice.note_on(65.0f, 1.0f);
    drain(voice);
    voice.note_off();
    EXPECT_EQ(drain(voice), (std::vector<MidiPacket>{MidiPacket::of(0x82, 65, 0)}));
    voice.note_off();  // nothing held any more
    EXPECT_EQ(voice.queued_midi_count(), 0u);
}

TEST(MidiOutEngine, NoteAndVelocityArithmeticAndClamps) {
    struct Case {
        float note;
        float velocity;
        std::uint8_t transpose;
        float table;
        float pit;
        std::uint8_t out_note;
        std::uint8_t out_velocity;
    };
    const Case cases[] = {
        {60.4f, 0.787f, 0x00, 0.0f, 0.0f, 60, 79},
        {60.0f, 1.0f, 0x02, 1.6f, -3.0f, 61, 100},   // 60 + 2 + round(1.6) + (-3)
        {120.0f, 1.5f, 0x10, 0.0f, 0.0f, 127, 127},  // note and velocity clamped
        {3.0f, 0.0f, 0xF0, 0.0f, 0.0f, 0, 1},        // below 0; velocity at least 1
    };
    for (const auto& c : cases) {
        auto slot = midi_instrument();
        slot.transpose = c.transpose;
        MultiSynthVoice voice(RATE, nullptr);
        voice.apply_instrument_params(slot);
        StepModifiers mods;
        mods.table_transpose = c.table;
        mods.pitch_offset = c.pit;
        voice.set_step_modifiers(mods);
        voice.note_on(c.note, c.velocity);
        const auto sent = drain(voice);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), MidiPacket::of(0x92, c.out_note, c.out_velocity)) << c.note;
    }
}

TEST(MidiOutEngine, HeldNoteClosesOnItsOwnChannelAndOnAnEngineSwitch) {
    MultiSynthVoice voice(RATE, nullptr);
    auto slot = midi_instrument();
    voice.apply_instrument_params(slot);
    voice.note_on(60.0f, 1.0f);
    drain(voice);
    slot.param_a = 0x09;  // channel 10 from now on
    voice.apply_instrument_params(slot);
    voice.note_on(62.0f, 1.0f);
    const auto sent = drain(voice);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), MidiPacket::of(0x82, 60, 0));  // not 0x89: that note went out on channel 3
    EXPECT_EQ(sent.back(), MidiPacket::of(0x99, 62, 100));

    slot.engine = 0;
    voice.apply_instrument_params(slot);
    EXPECT_EQ(drain(voice), (std::vector<MidiPacket>{MidiPacket::of(0x89, 62, 0)}));
}

TEST(MidiOutEngine, AFullQueueDropsMessagesWithoutCorruptingLaterOnes) {
    MultiSynthVoice voice(RATE, nullptr);
    auto slot = midi_instrument();
    voice.apply_instrument_params(slot);
    for (int i = 0; i < 8; ++i) {
        voice.note_on(60.0f + static_cast<float>(i), 1.0f);  // never drained
    }
    EXPECT_EQ(voice.queued_midi_count(), MIDI_OUT_QUEUE_CAPACITY);
    drain(voice);
    // The first note-on filled 6 places, later ones 2 each (off + on): all 16 were taken by the
    // sixth note; what came after was dropped. Nothing is corrupted: the next note is complete.
    voice.note_on(70.0f, 1.0f);
    const auto sent = drain(voice);
    EXPECT_EQ(sent.back(), MidiPacket::of(0x92, 70, 100));
}

}  // namespace
}  // namespace quillmoth::synth
