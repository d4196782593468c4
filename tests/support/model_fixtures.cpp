// Seeded whole-model fixtures and record-by-record comparisons.
#include "model_fixtures.hpp"

#include "song_record_fields.hpp"

#include <gtest/gtest.h>

#include <random>

namespace quillmoth::test {
namespace {

// Fills a model from one seeded generator and compares two models part by part, so a test can
// save, reload and check that nothing changed. The comparisons are split into song data,
// navigation and samples, and a test needs all three to cover what the filler sets. A field added
// to the model has to be added both to the filler and to the matching comparison, or its loss goes
// unnoticed. In this helper a size mismatch or a first difference ends only the helper itself, so
// the caller goes on to the next kind of record.
template <typename A, typename B>
void expect_all_records(const A& expected, const B& actual, const char* what) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        for (std::size_t j = 0; j < expected[i].size(); ++j) {
            if (record_fields(expected[i][j]) != record_fields(actual[i][j])) {
                ADD_FAILURE() << what << " " << i << " entry " << j << " differs";
                return;
            }
        }
    }
}

}  // namespace

// The raw mt19937 output is used without a standard distribution, whose results may differ between
// libraries, so a seed gives the same model everywhere. Draws happen in code order, and braced
// lists evaluate left to right, so adding or moving a draw changes all the random values after it.
void fill_every_saved_field(state::TrackerModel& model, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const auto byte = [&] { return static_cast<std::uint8_t>(rng() & 0xFF); };
    // About one in three comes out empty. An empty value uses one draw and a filled one uses two.
    const auto opt = [&]() -> state::OptByte { return rng() % 3 == 0 ? state::OptByte{} : state::OptByte{byte()}; };

    // The name ends in bytes outside ASCII, so a text path that handles only ASCII shows up.
    model.project_name = "Seed " + std::to_string(seed) + " \xE2\x99\xAA";
    // Gives 30.0 to 254.9 in steps of a tenth: a remainder of 905 makes 30 + 90.5 = 120.5.
    model.bpm = 30.0f + static_cast<float>(rng() % 2250) / 10.0f;
    for (auto& value : model.project_params) {
        value = byte();
    }
    for (auto& row : model.song_chains) {
        for (auto& cell : row) {
            cell = opt();
        }
    }
    for (auto& chain : model.chains) {
        for (auto& row : chain) {
            row = {opt(), byte()};
        }
    }
    for (auto& phrase : model.phrases) {
        for (auto& step : phrase) {
            step.note = opt(), step.velocity = opt(), step.instrument = opt();
            for (auto& fx : step.fx) {
                fx = {opt(), byte()};
            }
        }
    }
    for (auto& instrument : model.instruments) {
        // Goes by index, so a field reached through instrument_scalar_field is filled without
        // being named here.
        for (std::size_t i = 0; i < state::INSTRUMENT_SCALAR_FIELDS; ++i) {
            state::instrument_scalar_field(instrument, i) = byte();
        }
        for (auto& row : instrument.modulators) {
            for (auto& value : row) {
                value = byte();
            }
        }
    }
    for (auto& table : model.tables) {
        for (auto& row : table) {
            row.transpose = byte(), row.velocity = opt();
            for (auto& fx : row.fx) {
                fx = {opt(), byte()};
            }
        }
    }
    for (auto& strip : model.mixer) {
        // Filled by position: two bytes, two flags, three bytes. Reordering the strip's members
        // changes which draw each one gets.
        strip = {byte(), byte(), rng() % 2 == 0, rng() % 2 == 0, byte(), byte(), byte()};
    }
    for (auto& slot : model.track_fx) {
        for (auto& value : slot.params) {
            value = byte();
        }
    }
    for (auto& value : model.global_fx) {
        value = byte();
    }
    for (auto& colour : model.theme.rgb) {
        colour = {byte(), byte(), byte()};
    }

    const auto audio = [&](std::size_t n) {
        std::vector<float> samples(n);
        for (auto& x : samples) {
            // The remainder 0 to 65534 becomes -32767 to 32767 and then -1.0 to 1.0; 32767 itself
            // gives 0. The inner cast to int is needed because the generator's result is unsigned,
            // and subtracting from a small one would wrap to a huge number.
            x = static_cast<float>(static_cast<int>(rng() % 65535) - 32767) / 32767.0f;
        }
        return samples;
    };
    // Empties the slots first, so a model already in use keeps no old audio in the ones not set
    // below.
    model.sample_slots = {};
    // The first and last slots and one between are used, each with its own length, so audio that
    // lands in the wrong slot cannot compare equal.
    model.sample_slots[0] = sampler::SampleSlotData::from_samples("lead", {}, audio(700));
    model.sample_slots[5] = sampler::SampleSlotData::from_samples("pad.wav", {}, audio(1500));
    model.sample_slots[15] = sampler::SampleSlotData::from_samples("last one", {}, audio(64));

    // From here on the values are constants and do not vary with the seed. Within each tuple that
    // expect_same_navigation compares, no number occurs twice, so two swapped fields show as a
    // difference.
    model.active_screen = state::ScreenId::Modulators;
    model.active_track = 7;
    model.active_chain = 0xC1;
    model.active_phrase = 0x2F;
    model.active_instrument = 0x3E;
    model.active_table = 0x21;
    model.song_cursor_row = 30;
    model.song_cursor_track = 14;
    model.chain_cursor_row = 13;
    model.chain_cursor_col = 1;
    model.phrase_cursor_step = 12;
    model.phrase_cursor_col = 7;
    model.inst_cursor_row = 11;
    model.mod_cursor_row = 2;
    model.mod_cursor_col = 3;
    model.table_cursor_row = 10;
    model.table_cursor_col = 6;
    model.mixer_cursor_track = 9;
    model.mixer_cursor_row = 4;
    model.track_fx_cursor_row = 8;
    model.global_fx_cursor_row = 7;
    model.project_cursor_row = 6;
    model.theme_cursor_row = 5;
    model.theme_cursor_col = 2;
}

// Passing says nothing about samples or cursors, which have their own checks. The tempo is
// compared exactly, so it must survive saving without rounding.
void expect_same_song(const state::TrackerModel& expected, const state::TrackerModel& actual) {
    EXPECT_EQ(expected.project_name, actual.project_name);
    EXPECT_EQ(expected.bpm, actual.bpm);
    EXPECT_EQ(expected.project_params, actual.project_params);
    EXPECT_EQ(expected.song_chains, actual.song_chains);
    expect_all_records(expected.chains, actual.chains, "chain");
    expect_all_records(expected.phrases, actual.phrases, "phrase");
    expect_all_records(expected.tables, actual.tables, "table");
    for (std::size_t i = 0; i < expected.instruments.size(); ++i) {
        EXPECT_EQ(record_fields(expected.instruments[i]), record_fields(actual.instruments[i])) << "instrument " << i;
    }
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        EXPECT_EQ(record_fields(expected.mixer[t]), record_fields(actual.mixer[t])) << "strip " << t;
        EXPECT_EQ(expected.track_fx[t].params, actual.track_fx[t].params) << "track fx " << t;
    }
    EXPECT_EQ(expected.global_fx, actual.global_fx);
    EXPECT_EQ(expected.theme.rgb, actual.theme.rgb);
}

void expect_same_navigation(const state::TrackerModel& e, const state::TrackerModel& a) {
    EXPECT_EQ(e.active_screen, a.active_screen);
    // Each tuple gives one failure that covers its whole group. Both sides must list the fields in
    // the same order, and a new field belongs in both.
    EXPECT_EQ(std::tuple(e.active_track, e.active_chain, e.active_phrase, e.active_instrument, e.active_table),
              std::tuple(a.active_track, a.active_chain, a.active_phrase, a.active_instrument, a.active_table));
    EXPECT_EQ(std::tuple(e.song_cursor_row, e.song_cursor_track, e.chain_cursor_row, e.chain_cursor_col,
                         e.phrase_cursor_step, e.phrase_cursor_col, e.inst_cursor_row, e.mod_cursor_row,
                         e.mod_cursor_col, e.table_cursor_row, e.table_cursor_col),
              std::tuple(a.song_cursor_row, a.song_cursor_track, a.chain_cursor_row, a.chain_cursor_col,
                         a.phrase_cursor_step, a.phrase_cursor_col, a.inst_cursor_row, a.mod_cursor_row,
                         a.mod_cursor_col, a.table_cursor_row, a.table_cursor_col));
    EXPECT_EQ(std::tuple(e.mixer_cursor_track, e.mixer_cursor_row, e.track_fx_cursor_row, e.global_fx_cursor_row,
                         e.project_cursor_row, e.theme_cursor_row, e.theme_cursor_col),
              std::tuple(a.mixer_cursor_track, a.mixer_cursor_row, a.track_fx_cursor_row, a.global_fx_cursor_row,
                         a.project_cursor_row, a.theme_cursor_row, a.theme_cursor_col));
}

void expect_same_samples(const state::TrackerModel& expected, const state::TrackerModel& actual) {
    for (std::size_t i = 0; i < sampler::NUM_SAMPLE_SLOTS; ++i) {
        EXPECT_EQ(expected.sample_slots[i].name, actual.sample_slots[i].name) << "slot " << i;
        EXPECT_EQ(expected.sample_slots[i].source_path, actual.sample_slots[i].source_path) << "slot " << i;
        // Exact, with no tolerance: a full-scale 1.0 read back as 32767 / 32768 would be about
        // 0.99997 and fail.
        EXPECT_EQ(expected.sample_slots[i].samples, actual.sample_slots[i].samples) << "slot " << i;
    }
}

}  // namespace quillmoth::test
