// The screen tables against the model: every cell of every screen is its own byte of the record its
// screen's engine command carries.
#include "state/screen_table.hpp"

#include "support/song_record_fields.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <variant>
#include <vector>

namespace quillmoth::state {
namespace {

using test::record_fields;

template <typename... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <typename... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

template <typename Record>
bool same_record(const Record& a, const Record& b) {
    return record_fields(a) == record_fields(b);
}

// Whether `command` carries the record the model holds at the indices the command names. The tempo
// carries no record of its own (any project parameter re-sends it), so it only has to be there.
bool carries_model_record(const EngineCommand& command, const TrackerModel& m) {
    return std::visit(Overloaded{
                          [](const SetTempo&) { return true; },
                          [&](const SetSongCell& c) { return c.chain == m.song_chains[c.row][c.track]; },
                          [&](const SetChainRow& c) { return same_record(c.value, m.chains[c.chain][c.row]); },
                          [&](const SetPhraseStep& c) { return same_record(c.value, m.phrases[c.phrase][c.step]); },
                          [&](const SetInstrument& c) { return same_record(c.value, m.instruments[c.slot]); },
                          [&](const SetTableRow& c) { return same_record(c.value, m.tables[c.table][c.row]); },
                          [&](const SetChannelStrip& c) { return same_record(c.value, m.mixer[c.track]); },
                          [&](const SetTrackFx& c) { return c.value.params == m.track_fx[c.track].params; },
                          [&](const SetGlobalFx& c) { return c.value == m.global_fx; },
                          [](const auto&) { return false; },
                      },
                      command);
}

// Every cursor position of a screen, row by row.
template <typename Visit>
void for_each_position(TrackerModel& m, const ScreenTable& table, Visit visit) {
    for (std::size_t r = 0; r < table.rows.count; ++r) {
        for (std::size_t c = 0; c < table.columns.count; ++c) {
            m.*table.rows.field = r;
            if (table.columns.field != nullptr) {
                m.*table.columns.field = c;
            }
            visit(r, c);
        }
    }
}

// Writes every cell of every screen in turn. Each write must change the value read back, land in the
// record the screen's mirror command names (the record differs from the copy sent just before the write,
// and equals the copy sent with it), and leave every other cell of the screen as it was written.
TEST(ScreenTables, EveryCellIsItsOwnByteOfTheRecordItsScreenMirrors) {
    for (const ScreenTable* table : SCREEN_TABLES) {
        SCOPED_TRACE(screen_name(table->screen));
        auto m = std::make_unique<TrackerModel>();
        m->active_screen = table->screen;
        // Selections away from 0, so a cell that ignores them writes somewhere else.
        m->active_chain = 0x2A;
        m->active_phrase = 0x2B;
        m->active_instrument = 0x2C;
        m->active_table = 0x2D;
        m->active_track = 5;

        std::vector<OptByte> written(table->rows.count * table->columns.count);
        for_each_position(*m, *table, [&](std::size_t r, std::size_t c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            const OptByte before = m->current_cell_u8();
            m->pending_commands.clear();
            m->sync_cell_to_audio();
            // Flipping these bits changes every byte, also under the engine, tic and filter-type adjustments.
            m->set_current_cell_u8(static_cast<std::uint8_t>(before.value_or(0) ^ 0x5B));
            const OptByte after = m->current_cell_u8();
            written[r * table->columns.count + c] = after;

            if (table->rule_at(r, c).field == CellField::None) {
                EXPECT_FALSE(after.has_value());
                return;
            }
            ASSERT_TRUE(after.has_value());
            EXPECT_NE(after, before);
            if (table->mirror == EngineMirror::None) {
                EXPECT_TRUE(m->pending_commands.empty());
                return;
            }
            ASSERT_EQ(m->pending_commands.size(), 2u);
            if (table->mirror != EngineMirror::Tempo) {
                EXPECT_FALSE(carries_model_record(m->pending_commands[0], *m)) << "the write missed the record";
            }
            EXPECT_TRUE(carries_model_record(m->pending_commands[1], *m));
        });

        for_each_position(*m, *table, [&](std::size_t r, std::size_t c) {
            EXPECT_EQ(m->current_cell_u8(), written[r * table->columns.count + c]) << "row " << r << " column " << c;
        });
    }
}

}  // namespace
}  // namespace quillmoth::state
