// The cell under the cursor of every screen and the edit gestures on it: step, typed digits, tap, clear.
#include "state/screen_table.hpp"
#include "state/tracker_model.hpp"

#include <algorithm>

namespace quillmoth::state {

namespace {

// Edits find their cell through one path: the active screen's table gives a rule for the cursor's
// row and column, the rule's field leads to the storage, and its step, tap or clear action decides
// the change. A changed value is sent with sync_cell_to_audio and then recorded as an undo step.
// hex_entry_pending links two typed digits into one byte, so steps, taps and clears drop it first.
// last_value carries the latest stepped or typed value into cells that are still empty.
constexpr std::uint8_t TAPPED_NOTE = 0x3C;
constexpr std::uint8_t TAPPED_VELOCITY = 0x64;
// An empty velocity plays as 100, so the note is heard as it will play.
constexpr std::uint8_t ENTRY_PREVIEW_VELOCITY = 0x64;

// The kind tells which pointer of CellRef may be used. FxValue is apart from Byte because writing
// it can also fill in the slot's command, and MuteSolo because two flags are read and written as
// one number.
enum class CellKind { None, Byte, Optional, FxValue, MuteSolo };

// The storage of the cell under the cursor, found through the screen's table.
struct CellRef {
    // With None every pointer stays null, so the kind must be checked before one is followed.
    CellKind kind = CellKind::None;
    WriteRule rule = WriteRule::Plain;
    std::uint8_t* byte = nullptr;   // Byte
    OptByte* optional = nullptr;    // Optional
    FxSlot* fx = nullptr;           // FxValue: the value of this slot; also set for the slot's command cell
    ChannelStrip* strip = nullptr;  // MuteSolo: mute + 2 x solo of this strip
};

CellRef byte_cell(std::uint8_t& byte, WriteRule rule = WriteRule::Plain) {
    return {.kind = CellKind::Byte, .rule = rule, .byte = &byte};
}
CellRef optional_cell(OptByte& optional) { return {.kind = CellKind::Optional, .optional = &optional}; }
// As an Optional cell the command reads and writes like other cells that can be empty; the slot
// pointer beside it lets a tap reach the command and a clear empty the whole slot.
CellRef fx_command_cell(FxSlot& slot) { return {.kind = CellKind::Optional, .optional = &slot.cmd, .fx = &slot}; }
CellRef fx_value_cell(FxSlot& slot) { return {.kind = CellKind::FxValue, .fx = &slot}; }

// Row and column index the model's storage directly, so the cursor must lie within the active
// screen's records. The returned pointers aim into the model itself: a write through them is an
// edit, with no audio update or undo step of its own.
CellRef locate_cell(TrackerModel& m) {
    const ScreenTable& table = screen_table(m.active_screen);
    const std::size_t row = cursor_row(m, table);
    const std::size_t column = cursor_column(m, table);
    // Row and column pick the record; rule.index picks the part within it, such as which fx slot
    // of a step or which field of an instrument.
    const CellRule& rule = table.rule_at(row, column);
    // The record under the cursor; each is only looked up on the screens that show it.
    const auto chain_row = [&]() -> ChainRow& { return m.chains[m.active_chain][row]; };
    const auto step = [&]() -> PhraseStep& { return m.phrases[m.active_phrase][row]; };
    const auto table_row = [&]() -> TableRow& { return m.tables[m.active_table][row]; };
    const auto instrument = [&]() -> InstrumentSlot& { return m.instruments[m.active_instrument]; };
    const auto strip = [&]() -> ChannelStrip& { return m.mixer[column]; };
    switch (rule.field) {
        case CellField::None: return {};
        case CellField::SongChain: return optional_cell(m.song_chains[row][column]);
        case CellField::ChainPhrase: return optional_cell(chain_row().phrase);
        case CellField::ChainTranspose: return byte_cell(chain_row().transpose);
        case CellField::PhraseNote: return optional_cell(step().note);
        case CellField::PhraseVelocity: return optional_cell(step().velocity);
        case CellField::PhraseInstrument: return optional_cell(step().instrument);
        case CellField::PhraseFxCommand: return fx_command_cell(step().fx[rule.index]);
        case CellField::PhraseFxValue: return fx_value_cell(step().fx[rule.index]);
        case CellField::TableTranspose: return byte_cell(table_row().transpose);
        case CellField::TableVelocity: return optional_cell(table_row().velocity);
        case CellField::TableFxCommand: return fx_command_cell(table_row().fx[rule.index]);
        case CellField::TableFxValue: return fx_value_cell(table_row().fx[rule.index]);
        // Here and for ProjectParam the table's write rule is passed on. The other byte cells keep
        // the Plain rule and store whatever value they are given.
        case CellField::InstrumentField:
            return byte_cell(instrument_scalar_field(instrument(), rule.index), rule.write);
        case CellField::ModulatorByte: return byte_cell(instrument().modulators[row][column]);
        case CellField::StripVolume: return byte_cell(strip().volume);
        case CellField::StripPan: return byte_cell(strip().pan);
        case CellField::StripMuteSolo: return {.kind = CellKind::MuteSolo, .strip = &strip()};
        case CellField::StripChorusSend: return byte_cell(strip().send_chorus);
        case CellField::StripDelaySend: return byte_cell(strip().send_delay);
        case CellField::StripReverbSend: return byte_cell(strip().send_reverb);
        case CellField::TrackFxParam: return byte_cell(m.track_fx[column].params[row]);
        case CellField::GlobalFxByte: return byte_cell(m.global_fx[row]);
        case CellField::ThemeComponent: return byte_cell(m.theme.rgb[row][column]);
        case CellField::ProjectParam: return byte_cell(m.project_params[row], rule.write);
    }
    // A field without a case ends here as kind None, which reads as empty and ignores writes, so a
    // new CellField needs its own case above.
    return {};
}

// The value a byte cell returns to when cleared to its default.
std::uint8_t default_byte(CellField field, std::size_t row) {
    // A freshly built strip supplies the defaults, so volume and pan clear to the same values a
    // new strip starts with.
    const ChannelStrip strip;
    switch (field) {
        case CellField::StripVolume: return strip.volume;
        case CellField::StripPan: return strip.pan;
        case CellField::TrackFxParam: return DEFAULT_TRACK_FX_PARAMS[row];
        case CellField::GlobalFxByte: return DEFAULT_GLOBAL_FX[row];
        default: return 0;
    }
}

// A filled cell keeps its value, which is why tapping it again never overwrites an entry.
void fill_if_empty(OptByte& cell, std::uint8_t value) {
    if (!cell) {
        cell = value;
    }
}

}  // namespace

// A place without a cell and an empty optional cell both give nullopt. A caller that must tell
// them apart has to look at the rule's field, as copy and paste do.
OptByte TrackerModel::current_cell_u8() const {
    // Locating needs a mutable model only to hand out writable references; this path just reads.
    const CellRef cell = locate_cell(const_cast<TrackerModel&>(*this));
    switch (cell.kind) {
        case CellKind::None: return std::nullopt;
        case CellKind::Byte: return *cell.byte;
        case CellKind::Optional: return *cell.optional;
        case CellKind::FxValue: return cell.fx->val;
        case CellKind::MuteSolo:
            // Mute counts 1 and solo 2, so a strip with both set reads as 3.
            return static_cast<std::uint8_t>((cell.strip->mute ? 1 : 0) + (cell.strip->solo ? 2 : 0));
    }
    return std::nullopt;
}

// One call makes one complete undo step. Typed digits use write_current_cell instead, because
// their step must stay open between the two digits.
void TrackerModel::set_current_cell_u8(std::uint8_t value) {
    write_current_cell(value);
    record_edit_step();
}

// Stores the value under the cell's write rule and sends it to the audio side, but records
// nothing: the caller has to record the step afterwards.
void TrackerModel::write_current_cell(std::uint8_t value) {
    const CellRef cell = locate_cell(*this);
    switch (cell.kind) {
        case CellKind::None: break;
        case CellKind::Byte:
            switch (cell.rule) {
                case WriteRule::Plain: *cell.byte = value; break;
                // The remainder keeps the engine number below NUM_ENGINES, so stepping up from the
                // last engine wraps round to engine 0.
                case WriteRule::EngineModulo: *cell.byte = static_cast<std::uint8_t>(value % NUM_ENGINES); break;
                case WriteRule::AtLeastOne: *cell.byte = std::max<std::uint8_t>(value, 1); break;
                // Higher bits are dropped: 0x07 is stored as 3 and 0x04 as 0.
                case WriteRule::LowTwoBits: *cell.byte = value & 0x03; break;
                case WriteRule::Tempo:
                    *cell.byte = value;
                    // bpm is derived from the first two project parameters together, so it is
                    // worked out again after either byte has been stored.
                    bpm = bpm_from_tempo_bytes(project_params[0], project_params[1]);
                    break;
            }
            break;
        // A write always leaves the cell filled, even with 0; only clearing makes it empty again.
        case CellKind::Optional: *cell.optional = value; break;
        case CellKind::FxValue:
            cell.fx->val = value;
            // A value needs a command to act on; an empty slot becomes "ARP".
            if (!cell.fx->cmd) {
                cell.fx->cmd = static_cast<std::uint8_t>(FxCommand::Arp);
            }
            break;
        case CellKind::MuteSolo:
            // Only the low two bits count, the reverse of the sum in current_cell_u8: 2 means solo
            // without mute, 3 means both.
            cell.strip->mute = (value & 0x01) != 0;
            cell.strip->solo = (value & 0x02) != 0;
            break;
    }
    sync_cell_to_audio();
}

// Actions other than Value are handled in the switch and return there; those that cycle or toggle
// look only at the sign of delta, not its size.
void TrackerModel::edit_step(int delta) {
    hex_entry_pending = false;
    switch (rule_under_cursor(*this).step) {
        case StepAction::GlyphProfile: cycle_glyph_profile(delta < 1 ? -1 : +1); return;
        case StepAction::ToggleMuteSolo: {
            // The strip pointer is set only for a mute and solo cell, so the table may give this
            // action to no other field.
            ChannelStrip& strip = *locate_cell(*this).strip;
            if (delta < 1) {
                strip.mute = !strip.mute;
            } else {
                strip.solo = !strip.solo;
            }
            sync_cell_to_audio();
            record_edit_step();
            return;
        }
        case StepAction::RestorePalette:
            restore_default_palette();
            record_edit_step();
            return;
        case StepAction::CycleProject: cycle_project_slot(delta < 0 ? -1 : +1); return;
        case StepAction::AsTap: tap_edit(); return;
        case StepAction::Value: break;
    }
    const OptByte before = current_cell_u8();
    // An empty cell steps from last_value: if that is 0x20, a step of +1 writes 0x21.
    const int base = before.value_or(last_value);
    // The sum is made as an int and clamped, so it stops at the ends instead of wrapping: 0xF8 +
    // 16 is 264 and becomes 255.
    const auto stepped = static_cast<std::uint8_t>(std::clamp(base + delta, 0, 255));
    set_current_cell_u8(stepped);
    last_value = stepped;
    offer_entry_preview(before);
}

// Up and down move by the coarse step of the cell's rule, left and right by FINE_STEP, with up and
// right as the positive directions.
void TrackerModel::edit_direction(Direction direction) {
    hex_entry_pending = false;
    const int coarse = rule_under_cursor(*this).coarse_step;
    switch (direction) {
        case Direction::Up: edit_step(coarse); break;
        case Direction::Down: edit_step(-coarse); break;
        case Direction::Left: edit_step(-FINE_STEP); break;
        case Direction::Right: edit_step(+FINE_STEP); break;
    }
}

// Typing 3 then C over 0x2A first writes 0x3A, then 0x3C. An empty cell counts as 0, so there the
// first digit writes 0x30.
void TrackerModel::input_hex_nibble(std::uint8_t digit) {
    digit &= 0x0F;
    const OptByte before = current_cell_u8();
    const std::uint8_t current = before.value_or(0);
    std::uint8_t value = 0;
    // Both digits of a byte are one step: the first leaves it open, the second joins it.
    const bool second_digit = hex_entry_pending;
    if (hex_entry_pending) {
        // The high digit comes from hex_high_nibble, not from the cell, because a write rule may
        // have changed what was stored: a cell keeping only its low two bits holds 0 after a first
        // digit of 3.
        value = static_cast<std::uint8_t>(hex_high_nibble * 16 + digit);
        hex_entry_pending = false;
    } else {
        // The first digit shows at once as the high digit; the old low digit stays until the second.
        hex_entry_pending = true;
        hex_high_nibble = digit;
        value = static_cast<std::uint8_t>(digit * 16 + (current & 0x0F));
    }
    write_current_cell(value);
    (void)history_.record(*this, {}, second_digit ? OpenStep::TypedByte : OpenStep::None,
                          second_digit ? OpenStep::None : OpenStep::TypedByte);
    last_value = value;
    if (second_digit) {
        // The note is heard once the byte is whole, not at its half-typed first digit.
        offer_entry_preview(note_before_typing_);
    } else {
        // Retyping 0x4C as 3, C already shows 0x3C after the first digit. Compared with that, the
        // second digit would look like no change; the 0x4C kept here shows that the note is new.
        note_before_typing_ = before;
    }
}

// Call this after the write: the new note is read from the phrase, while note_before must have
// been taken earlier.
void TrackerModel::offer_entry_preview(const OptByte& note_before) {
    if (active_screen != ScreenId::Phrase || rule_under_cursor(*this).field != CellField::PhraseNote) {
        return;
    }
    const PhraseStep& step = phrases[active_phrase][phrase_cursor_step];
    // Values from 128 up lie beyond the MIDI note range, and an unchanged note is not offered
    // again.
    if (!step.note || *step.note >= 128 || step.note == note_before) {
        return;
    }
    // An empty instrument falls back to the active one for the preview alone; the step itself
    // stays as it is.
    entry_preview = state::PreviewNoteOn{.track = static_cast<std::uint8_t>(active_track % NUM_TRACKS),
                                         .instrument = step.instrument.value_or(active_instrument),
                                         .note = *step.note,
                                         .velocity = step.velocity.value_or(ENTRY_PREVIEW_VELOCITY)};
}

// The delete dialog takes the tap first, then the browser, and only then the cell. The order
// matters because clear_cell can ask about a deletion while the browser is open.
void TrackerModel::tap_edit() {
    hex_entry_pending = false;
    if (active_screen == ScreenId::Project && delete_dialog_open) {
        // Only choice 1 deletes; any other choice just closes the dialog, and no undo step is
        // recorded for that.
        if (delete_choice == 1) {
            confirm_delete_project();
            return;
        }
        delete_dialog_open = false;
        sync_cell_to_audio();
        return;
    }
    if (active_screen == ScreenId::Project && browser_open) {
        load_selected_project();
        return;
    }
    const CellRef cell = locate_cell(*this);
    const OptByte before = current_cell_u8();
    switch (rule_under_cursor(*this).tap) {
        // Nothing changes here, but the code after the switch still sends the cell to the audio
        // side again.
        case TapAction::Resend: break;
        case TapAction::FillLastValue: fill_if_empty(*cell.optional, last_value); break;
        case TapAction::FillVelocity: fill_if_empty(*cell.optional, TAPPED_VELOCITY); break;
        case TapAction::FillActiveInstrument: fill_if_empty(*cell.optional, active_instrument); break;
        case TapAction::FillNote: {
            // A tapped note arrives ready to play: velocity and instrument are filled only where empty.
            PhraseStep& step = phrases[active_phrase][phrase_cursor_step];
            if (!step.note) {
                step.note = TAPPED_NOTE;
                fill_if_empty(step.velocity, TAPPED_VELOCITY);
                fill_if_empty(step.instrument, active_instrument);
            }
            break;
        }
        case TapAction::FillFxCommand: fill_if_empty(cell.fx->cmd, static_cast<std::uint8_t>(FxCommand::Arp)); break;
        case TapAction::ToggleMute: cell.strip->mute = !cell.strip->mute; break;
        case TapAction::RestorePalette: restore_default_palette(); break;
        // The cases from here on are commands rather than cell edits. They return at once and so
        // skip the sync, undo step and preview below.
        case TapAction::AutoSlice: auto_slice_sampler_to_phrase(); return;
        case TapAction::RecordMic: toggle_mic_recording(); return;
        case TapAction::NextMidiOutput: select_next_midi_output(); return;
        case TapAction::BrowseProjects:
            refresh_project_list();
            browser_open = true;
            return;
        case TapAction::SaveProject: save_project(); return;
        case TapAction::NewProject: create_new_project(); return;
        case TapAction::PromptDelete: prompt_delete_project(); return;
        case TapAction::Export: run_offline_export(); return;
        case TapAction::NextGlyphProfile: cycle_glyph_profile(+1); return;
    }
    sync_cell_to_audio();
    record_edit_step();
    // Tapping a filled note leaves it equal to the value read before the switch, so only a newly
    // placed note is previewed.
    offer_entry_preview(before);
}

// While the delete dialog is open, clearing cancels it whatever choice is selected, and the cell
// underneath is left alone.
void TrackerModel::clear_cell() {
    hex_entry_pending = false;
    if (active_screen == ScreenId::Project && delete_dialog_open) {
        delete_dialog_open = false;
        sync_cell_to_audio();
        return;
    }
    if (active_screen == ScreenId::Project && browser_open) {
        // The same as the delete row: ask about the project selected in the browser.
        prompt_delete_project();
        return;
    }
    const ScreenTable& table = screen_table(active_screen);
    // The row is kept by itself because the parameter defaults and the theme colours below are
    // looked up by row.
    const std::size_t row = cursor_row(*this, table);
    const CellRule& rule = table.rule_at(row, cursor_column(*this, table));
    const CellRef cell = locate_cell(*this);
    switch (rule.clear) {
        case ClearAction::Resend: break;
        case ClearAction::Empty: cell.optional->reset(); break;
        case ClearAction::Zero: *cell.byte = 0; break;
        // Command and value go together, whichever of the two the cursor is on.
        case ClearAction::EmptyFxSlot: *cell.fx = FxSlot{}; break;
        case ClearAction::RestoreDefault: *cell.byte = default_byte(rule.field, row); break;
        case ClearAction::MuteSoloOff: cell.strip->mute = cell.strip->solo = false; break;
        // The whole colour is restored, not just the component under the cursor.
        case ClearAction::RestoreColour: theme.rgb[row] = DEFAULT_THEME_RGB[row]; break;
        case ClearAction::RestorePalette: restore_default_palette(); break;
        case ClearAction::ResetDefaultProject: reset_default_project(); return;
        case ClearAction::PromptDelete: prompt_delete_project(); return;
    }
    sync_cell_to_audio();
    record_edit_step();
}

}  // namespace quillmoth::state
