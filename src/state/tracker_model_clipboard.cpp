// Copy, paste and clone: cells, rows and whole records, each paste or clone one undo step.
#include "midi/note_text.hpp"
#include "state/screen_table.hpp"
#include "state/tracker_model.hpp"

#include <algorithm>
#include <string>

namespace quillmoth::state {

namespace {

// Cells, rows and whole records have separate clipboard slots, so copying one kind leaves the
// other two as they were. Pasting checks that the clip suits the place, writes it into the model,
// passes the new contents to the audio side and then records the edit. Cell pastes do this through
// the ordinary cell editing calls, while rows and records queue their own commands. Cloning copies
// a chain or phrase into an unused one and points the cell or row under the cursor at the copy.
// Each outcome is reported in sample_status.
std::uint8_t u8(std::size_t value) { return static_cast<std::uint8_t>(value); }

std::string hex(std::uint8_t value) { return midi::format_hex_byte(value); }

// A chain that names no phrase but has a transpose somewhere still counts as filled, so a clone
// will not overwrite it.
bool chain_is_empty(const Chain& chain) {
    return std::all_of(chain.begin(), chain.end(), [](const ChainRow& r) { return !r.phrase && r.transpose == 0; });
}

// Every step must equal a default one: a single velocity or fx entry without a note is enough to
// keep the phrase from being reused.
bool phrase_is_empty(const Phrase& phrase) {
    return std::all_of(phrase.begin(), phrase.end(), [](const PhraseStep& s) { return s == PhraseStep{}; });
}

// The first chain no song cell names and that holds nothing.
std::optional<std::uint8_t> first_unused_chain(const TrackerModel& m) {
    // Both tests are needed. An empty chain that the song names would make those cells play the
    // clone, and a filled chain that nothing names may hold work the clone would destroy.
    std::array<bool, NUM_CHAINS> named{};
    for (const auto& row : m.song_chains) {
        for (const auto& cell : row) {
            if (cell) {
                named[*cell] = true;
            }
        }
    }
    // The search runs upwards, so the lowest free number wins.
    for (std::size_t c = 0; c < NUM_CHAINS; ++c) {
        if (!named[c] && chain_is_empty(m.chains[c])) {
            return u8(c);
        }
    }
    return std::nullopt;
}

// The first phrase no chain row names and that holds nothing.
std::optional<std::uint8_t> first_unused_phrase(const TrackerModel& m) {
    // All chains are searched, including those the song does not name, so a phrase used only in an
    // unplaced chain is still protected.
    std::array<bool, NUM_PHRASES> named{};
    for (const auto& chain : m.chains) {
        for (const auto& row : chain) {
            if (row.phrase) {
                named[*row.phrase] = true;
            }
        }
    }
    for (std::size_t p = 0; p < NUM_PHRASES; ++p) {
        if (!named[p] && phrase_is_empty(m.phrases[p])) {
            return u8(p);
        }
    }
    return std::nullopt;
}

// The rows are read back from the model, so the chain must be written before this is called. Empty
// rows are queued too, so that old contents are replaced.
void queue_chain(TrackerModel& m, std::uint8_t chain) {
    for (std::size_t r = 0; r < CHAIN_ROWS; ++r) {
        m.pending_commands.emplace_back(SetChainRow{.chain = chain, .row = u8(r), .value = m.chains[chain][r]});
    }
}

void queue_phrase(TrackerModel& m, std::uint8_t phrase) {
    for (std::size_t s = 0; s < PHRASE_STEPS; ++s) {
        m.pending_commands.emplace_back(SetPhraseStep{.phrase = phrase, .step = u8(s), .value = m.phrases[phrase][s]});
    }
}

void queue_table(TrackerModel& m, std::uint8_t table) {
    for (std::size_t r = 0; r < TABLE_ROWS; ++r) {
        m.pending_commands.emplace_back(SetTableRow{.table = table, .row = u8(r), .value = m.tables[table][r]});
    }
}

// One command goes out for each track, with empty cells included, so chains that a pasted row
// removes are removed on the audio side as well.
void queue_song_row(TrackerModel& m, std::size_t row) {
    for (std::size_t t = 0; t < NUM_TRACKS; ++t) {
        m.pending_commands.emplace_back(SetSongCell{.row = u8(row), .track = u8(t), .chain = m.song_chains[row][t]});
    }
}

// The row under the cursor, on the screens that have rows of records.
std::optional<RowClip> row_under_cursor(const TrackerModel& m) {
    switch (m.active_screen) {
        // The clip holds its own copy of the row, so later edits to the song do not change what
        // will be pasted.
        case ScreenId::Song: return RowClip(m.song_chains[m.song_cursor_row]);
        case ScreenId::Chain: return RowClip(m.chains[m.active_chain][m.chain_cursor_row]);
        case ScreenId::Phrase: return RowClip(m.phrases[m.active_phrase][m.phrase_cursor_step]);
        case ScreenId::Table: return RowClip(m.tables[m.active_table][m.table_cursor_row]);
        default: return std::nullopt;
    }
}

std::optional<RecordClip> record_under_cursor(const TrackerModel& m) {
    switch (m.active_screen) {
        case ScreenId::Chain: return RecordClip(m.chains[m.active_chain]);
        case ScreenId::Phrase: return RecordClip(m.phrases[m.active_phrase]);
        case ScreenId::Table: return RecordClip(m.tables[m.active_table]);
        case ScreenId::Instrument:
        // Modulators are stored inside the instrument, so both screens copy the same whole slot.
        case ScreenId::Modulators: return RecordClip(m.instruments[m.active_instrument]);
        default: return std::nullopt;
    }
}

// The numbers follow the order of the types in RowClip. Reordering that variant would give wrong
// names in the messages without any compile error.
const char* row_name(const RowClip& clip) {
    switch (clip.index()) {
        case 0: return "PHRASE STEP";
        case 1: return "CHAIN ROW";
        case 2: return "TABLE ROW";
        default: return "SONG ROW";
    }
}

// As with row_name, these numbers must match the order of the types in RecordClip.
const char* record_name(const RecordClip& clip) {
    switch (clip.index()) {
        case 0: return "PHRASE";
        case 1: return "CHAIN";
        case 2: return "TABLE";
        default: return "INSTRUMENT";
    }
}

// Writes the row clip over the row under the cursor when it is of the screen's kind.
bool paste_row(TrackerModel& m, const RowClip& clip) {
    // Both the screen and the clip's type have to match. If no pair does, the function returns
    // false with the model and the command queue untouched, and the caller reports the misfit.
    if (m.active_screen == ScreenId::Song && std::holds_alternative<SongRow>(clip)) {
        m.song_chains[m.song_cursor_row] = std::get<SongRow>(clip);
        queue_song_row(m, m.song_cursor_row);
        return true;
    }
    if (m.active_screen == ScreenId::Chain && std::holds_alternative<ChainRow>(clip)) {
        // Held by reference, so the command below carries the row as it stands after the paste.
        auto& row = m.chains[m.active_chain][m.chain_cursor_row];
        row = std::get<ChainRow>(clip);
        m.pending_commands.emplace_back(
            SetChainRow{.chain = m.active_chain, .row = u8(m.chain_cursor_row), .value = row});
        return true;
    }
    if (m.active_screen == ScreenId::Phrase && std::holds_alternative<PhraseStep>(clip)) {
        auto& step = m.phrases[m.active_phrase][m.phrase_cursor_step];
        step = std::get<PhraseStep>(clip);
        m.pending_commands.emplace_back(
            SetPhraseStep{.phrase = m.active_phrase, .step = u8(m.phrase_cursor_step), .value = step});
        return true;
    }
    if (m.active_screen == ScreenId::Table && std::holds_alternative<TableRow>(clip)) {
        auto& row = m.tables[m.active_table][m.table_cursor_row];
        row = std::get<TableRow>(clip);
        m.pending_commands.emplace_back(
            SetTableRow{.table = m.active_table, .row = u8(m.table_cursor_row), .value = row});
        return true;
    }
    return false;
}

// Replaces the active record as a whole and follows the same contract as paste_row: false means
// that nothing was changed or queued.
bool paste_record(TrackerModel& m, const RecordClip& clip) {
    switch (m.active_screen) {
        case ScreenId::Chain:
            if (const auto* chain = std::get_if<Chain>(&clip)) {
                m.chains[m.active_chain] = *chain;
                queue_chain(m, m.active_chain);
                return true;
            }
            return false;
        case ScreenId::Phrase:
            if (const auto* phrase = std::get_if<Phrase>(&clip)) {
                m.phrases[m.active_phrase] = *phrase;
                queue_phrase(m, m.active_phrase);
                return true;
            }
            return false;
        case ScreenId::Table:
            if (const auto* table = std::get_if<Table>(&clip)) {
                m.tables[m.active_table] = *table;
                queue_table(m, m.active_table);
                return true;
            }
            return false;
        case ScreenId::Instrument:
        case ScreenId::Modulators:
            if (const auto* instrument = std::get_if<InstrumentSlot>(&clip)) {
                m.instruments[m.active_instrument] = *instrument;
                // An instrument travels in a single command, unlike chains, phrases and tables,
                // which are sent row by row.
                m.pending_commands.emplace_back(
                    SetInstrument{.slot = m.active_instrument, .value = m.instruments[m.active_instrument]});
                return true;
            }
            return false;
        default: return false;
    }
}

}  // namespace

// A copy that finds nothing suitable leaves the earlier clip in place. No undo step is recorded,
// because copying changes only the clipboard and the status text.
void TrackerModel::copy_selection(ClipScope scope) {
    hex_entry_pending = false;
    switch (scope) {
        case ClipScope::Cell:
            // The value alone cannot decide this, since a missing cell and an empty one both read
            // as nullopt. An empty cell can be copied and is shown as two dashes.
            if (rule_under_cursor(*this).field == CellField::None) {
                sample_status = "NOTHING TO COPY HERE";
                return;
            }
            clipboard.cell = CellClip{current_cell_u8()};
            sample_status = "COPIED CELL " + (clipboard.cell->value ? hex(*clipboard.cell->value) : std::string("--"));
            return;
        case ClipScope::Row:
            if (auto row = row_under_cursor(*this)) {
                clipboard.row = row;
                sample_status = std::string("COPIED ") + row_name(*clipboard.row);
            } else {
                sample_status = "NO ROW TO COPY HERE";
            }
            return;
        case ClipScope::Record:
            if (auto record = record_under_cursor(*this)) {
                clipboard.record = record;
                sample_status = std::string("COPIED WHOLE ") + record_name(*clipboard.record);
            } else {
                sample_status = "NO RECORD TO COPY HERE";
            }
            return;
    }
}

// A paste that is refused returns before record_edit_step, so it leaves no undo step behind.
void TrackerModel::paste_selection(ClipScope scope) {
    hex_entry_pending = false;
    switch (scope) {
        case ClipScope::Cell: {
            const CellField field = rule_under_cursor(*this).field;
            // Two levels of emptiness are involved: clipboard.cell is empty when no cell has been
            // copied, while its value is empty when the copied cell was.
            if (!clipboard.cell || field == CellField::None) {
                sample_status = clipboard.cell ? "NOTHING TO PASTE INTO HERE" : "CLIPBOARD EMPTY";
                return;
            }
            if (const auto value = clipboard.cell->value) {
                // Read before the write, so that the preview sounds only when the paste really
                // changes a note.
                const OptByte before = current_cell_u8();
                // The value goes in under the target's own write rule, so cells of different kinds
                // can be mixed: 0 pasted into a cell that must be at least one is stored as 1.
                set_current_cell_u8(*value);
                offer_entry_preview(before);
            } else if (is_optional(field)) {
                // clear_cell sends and records the change itself, just as set_current_cell_u8 does
                // above, so neither path records again here.
                clear_cell();
            } else {
                sample_status = "PASTE ERR: AN EMPTY VALUE FITS ONLY A CELL THAT CAN BE EMPTY";
                return;
            }
            sample_status = "PASTED CELL";
            return;
        }
        case ClipScope::Row:
            if (!clipboard.row) {
                sample_status = "CLIPBOARD EMPTY";
                return;
            }
            if (!paste_row(*this, *clipboard.row)) {
                sample_status = std::string("PASTE ERR: A ") + row_name(*clipboard.row) + " DOES NOT FIT HERE";
                return;
            }
            // paste_row has already changed the model and queued its commands, so only the undo
            // step is left to add.
            record_edit_step();
            sample_status = std::string("PASTED ") + row_name(*clipboard.row);
            return;
        case ClipScope::Record:
            if (!clipboard.record) {
                sample_status = "CLIPBOARD EMPTY";
                return;
            }
            if (!paste_record(*this, *clipboard.record)) {
                sample_status = std::string("PASTE ERR: A ") + record_name(*clipboard.record) + " DOES NOT FIT HERE";
                return;
            }
            record_edit_step();
            sample_status = std::string("PASTED WHOLE ") + record_name(*clipboard.record);
            return;
    }
}

// Suppose the song cell names chain 05 and 12 is the lowest unused one: 05 is copied to 12 and
// this cell then names 12, while other cells that name 05 keep it.
void TrackerModel::clone_under_cursor() {
    hex_entry_pending = false;
    if (active_screen == ScreenId::Song) {
        auto& cell = song_chains[song_cursor_row][song_cursor_track];
        if (!cell) {
            sample_status = "CLONE: THE CELL NAMES NO CHAIN";
            return;
        }
        // The search comes before any change, so running out of chains leaves the song as it was.
        const auto free = first_unused_chain(*this);
        if (!free) {
            sample_status = "CLONE ERR: NO UNUSED CHAIN LEFT";
            return;
        }
        // cell is a reference and is overwritten below, so the old number is saved first for the
        // message.
        const std::uint8_t from = *cell;
        // Only the chain's rows are copied. The clone names the same phrases as the original, so
        // editing one of those phrases still affects both.
        chains[*free] = chains[from];
        cell = *free;
        // The new chain's contents are queued before the song cell that names it is sent.
        queue_chain(*this, *free);
        sync_cell_to_audio();
        record_edit_step();
        sample_status = "CLONED CHAIN " + hex(from) + " INTO CHAIN " + hex(*free);
        return;
    }
    if (active_screen == ScreenId::Chain) {
        auto& row = chains[active_chain][chain_cursor_row];
        if (!row.phrase) {
            sample_status = "CLONE: THE ROW NAMES NO PHRASE";
            return;
        }
        const auto free = first_unused_phrase(*this);
        if (!free) {
            sample_status = "CLONE ERR: NO UNUSED PHRASE LEFT";
            return;
        }
        const std::uint8_t from = *row.phrase;
        phrases[*free] = phrases[from];
        // Only the phrase number changes; the row keeps its transpose, so the clone plays at the
        // same pitch as before.
        row.phrase = *free;
        // As with chains, the copied steps are queued before the row that points at them is sent.
        queue_phrase(*this, *free);
        sync_cell_to_audio();
        record_edit_step();
        sample_status = "CLONED PHRASE " + hex(from) + " INTO PHRASE " + hex(*free);
        return;
    }
    sample_status = "CLONE WORKS ON A SONG CELL OR A CHAIN ROW";
}

}  // namespace quillmoth::state
