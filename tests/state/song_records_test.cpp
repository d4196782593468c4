// Record defaults and the tempo formula.
#include "state/song_records.hpp"

#include <gtest/gtest.h>

namespace quillmoth::state {
namespace {

TEST(TempoBytes, IntegerFloorOf30AndFractionModulo10) {
    struct Case {
        std::uint8_t integer, fraction;
        float bpm;
    };
    // The fraction counts tenths. 0x10 is 16, so it is raised to 30, and 0x0F is 15, whose
    // remainder 5 adds 0.5, giving 30.5. 0x78 with 0x13 is 120 plus 19 modulo 10 tenths, giving
    // 120.9.
    const Case cases[] = {
        {0x80, 0x00, 128.0f}, {0x80, 0x05, 128.5f}, {0x10, 0x0F, 30.5f},
        {0xFF, 0x09, 255.9f}, {0x00, 0x00, 30.0f},  {0x78, 0x13, 120.9f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(bpm_from_tempo_bytes(c.integer, c.fraction), c.bpm);
    }
}

TEST(SongRecords, DefaultsAndByteMeanings) {
    const InstrumentSlot inst;
    EXPECT_EQ(inst.table_tic, 1);
    EXPECT_EQ(inst.param_b, 0x80);
    // Modulator defaults differ by position, so the index matters: a changed default has to be
    // checked against the entry it belongs to.
    EXPECT_EQ(inst.modulators[2], (std::array<std::uint8_t, 5>{0x03, 0x24, 0x00, 0x18, 0x01}));
    EXPECT_EQ(instrument_scalar_field(inst, 8), 0xE0);   // cutoff
    EXPECT_EQ(instrument_scalar_field(inst, 14), 0x30);  // send_reverb
    EXPECT_EQ(engine_kind_of(7), InstrumentEngineKind::Fm);
    EXPECT_EQ(fx_command_name(0x11), "PIT");  // only the low four bits select the command
    EXPECT_EQ(fx_command_name(0x12), "VOL");
    // 0xFF keeps 0x0F after the high bits are dropped, so index 15 has to stay Kil.
    EXPECT_EQ(fx_command_of(0xFF), FxCommand::Kil);
    const ChannelStrip strip;
    EXPECT_EQ(strip.volume, 0xD8);
    EXPECT_EQ(strip.send_reverb, 0x24);
    EXPECT_FALSE(PhraseStep{}.note.has_value());
    EXPECT_EQ(screen_header(ScreenId::Instrument), "INST");
    EXPECT_EQ(screen_name(ScreenId::GlobalFx), "GlobalFx");
}

}  // namespace
}  // namespace quillmoth::state
