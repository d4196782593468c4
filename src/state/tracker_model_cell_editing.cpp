// The cell under the cursor of every screen and the edit gestures on it: step, typed digits, tap, clear.
#include "state/tracker_model.hpp"

#include <algorithm>

namespace quillmoth::state {

namespace {

constexpr std::size_t INSTRUMENT_ENGINE_ROW = 0;
constexpr std::size_t INSTRUMENT_TABLE_TIC_ROW = 2;
constexpr std::size_t INSTRUMENT_PARAM_A_ROW = 3;
constexpr std::size_t INSTRUMENT_PARAM_B_ROW = 4;
constexpr std::size_t INSTRUMENT_PARAM_D_ROW = 6;
constexpr std::size_t INSTRUMENT_FILTER_TYPE_ROW = 7;
constexpr std::size_t MIXER_MUTE_SOLO_ROW = 2;
constexpr std::size_t THEME_RESET_ROW = THEME_COLOURS;
constexpr std::uint8_t TAPPED_NOTE = 0x3C;
constexpr std::uint8_t TAPPED_VELOCITY = 0x64;

enum class CellKind { None, Byte, Optional, FxValue, MuteSolo };

// Adjustments some byte cells make on write so that stored values are always meaningful.
enum class WriteRule { Plain, EngineModulo, TableTicAtLeastOne, FilterTypeLowBits, TempoByte };

struct CellRef {
    CellKind kind = CellKind::None;
    WriteRule rule = WriteRule::Plain;
    std::uint8_t* byte = nullptr;   // Byte
    OptByte* optional = nullptr;    // Optional
    FxSlot* fx = nullptr;           // FxValue: the value of this slot
    ChannelStrip* strip = nullptr;  // MuteSolo: mute + 2 x solo of this strip
};

CellRef byte_cell(std::uint8_t& byte, WriteRule rule = WriteRule::Plain) {
    return {.kind = CellKind::Byte, .rule = rule, .byte = &byte};
}
CellRef optional_cell(OptByte& optional) { return {.kind = CellKind::Optional, .optional = &optional}; }
CellRef fx_cell(FxSlot& slot, bool value_column) {
    return value_column ? CellRef{.kind = CellKind::FxValue, .fx = &slot} : optional_cell(slot.cmd);
}

// FX columns come in pairs (command, value) starting at `first_fx_column`.
std::size_t fx_slot_of(std::size_t column, std::size_t first_fx_column) { return (column - first_fx_column) / 2; }
bool is_fx_value_column(std::size_t column, std::size_t first_fx_column) { return (column - first_fx_column) % 2 == 1; }

CellRef locate_cell(TrackerModel& m) {
    switch (m.active_screen) {
        case ScreenId::Song: return optional_cell(m.song_chains[m.song_cursor_row][m.song_cursor_track]);
        case ScreenId::Chain: {
            auto& row = m.chains[m.active_chain][m.chain_cursor_row];
            return m.chain_cursor_col == 0 ? optional_cell(row.phrase) : byte_cell(row.transpose);
        }
        case ScreenId::Phrase: {
            auto& step = m.phrases[m.active_phrase][m.phrase_cursor_step];
            const std::size_t col = m.phrase_cursor_col;
            if (col == 0)
                return optional_cell(step.note);
            if (col == 1)
                return optional_cell(step.velocity);
            if (col == 2)
                return optional_cell(step.instrument);
            return fx_cell(step.fx[fx_slot_of(col, 3)], is_fx_value_column(col, 3));
        }
        case ScreenId::Table: {
            auto& row = m.tables[m.active_table][m.table_cursor_row];
            const std::size_t col = m.table_cursor_col;
            if (col == 0)
                return byte_cell(row.transpose);
            if (col == 1)
                return optional_cell(row.velocity);
            return fx_cell(row.fx[fx_slot_of(col, 2)], is_fx_value_column(col, 2));
        }
        case ScreenId::Instrument: {
            auto& field = instrument_scalar_field(m.instruments[m.active_instrument], m.inst_cursor_row);
            switch (m.inst_cursor_row) {
                case INSTRUMENT_ENGINE_ROW: return byte_cell(field, WriteRule::EngineModulo);
                case INSTRUMENT_TABLE_TIC_ROW: return byte_cell(field, WriteRule::TableTicAtLeastOne);
                case INSTRUMENT_FILTER_TYPE_ROW: return byte_cell(field, WriteRule::FilterTypeLowBits);
                default: return byte_cell(field);
            }
        }
        case ScreenId::Modulators:
            return byte_cell(m.instruments[m.active_instrument].modulators[m.mod_cursor_row][m.mod_cursor_col]);
        case ScreenId::Mixer: {
            auto& strip = m.mixer[m.mixer_cursor_track];
            switch (m.mixer_cursor_row) {
                case 0: return byte_cell(strip.volume);
                case 1: return byte_cell(strip.pan);
                case MIXER_MUTE_SOLO_ROW: return {.kind = CellKind::MuteSolo, .strip = &strip};
                case 3: return byte_cell(strip.send_chorus);
                case 4: return byte_cell(strip.send_delay);
                default: return byte_cell(strip.send_reverb);
            }
        }
        case ScreenId::TrackFx: return byte_cell(m.track_fx[m.active_track].params[m.track_fx_cursor_row]);
        case ScreenId::GlobalFx: return byte_cell(m.global_fx[m.global_fx_cursor_row]);
        case ScreenId::Theme:
            if (m.theme_cursor_row >= THEME_RESET_ROW)
                return {};
            return byte_cell(m.theme.rgb[m.theme_cursor_row][m.theme_cursor_col]);
        case ScreenId::Project:
            if (m.project_cursor_row >= PROJECT_PARAMS)
                return {};  // action rows
            return byte_cell(m.project_params[m.project_cursor_row], WriteRule::TempoByte);
        case ScreenId::Mapping: return {};
    }
    return {};
}

}  // namespace

OptByte TrackerModel::current_cell_u8() const {
    // Locating needs a mutable model only to hand out writable references; this path just reads.
    const CellRef cell = locate_cell(const_cast<TrackerModel&>(*this));
    switch (cell.kind) {
        case CellKind::None: return std::nullopt;
        case CellKind::Byte: return *cell.byte;
        case CellKind::Optional: return *cell.optional;
        case CellKind::FxValue: return cell.fx->val;
        case CellKind::MuteSolo:
            return static_cast<std::uint8_t>((cell.strip->mute ? 1 : 0) + (cell.strip->solo ? 2 : 0));
    }
    return std::nullopt;
}

void TrackerModel::set_current_cell_u8(std::uint8_t value) {
    const CellRef cell = locate_cell(*this);
    switch (cell.kind) {
        case CellKind::None: break;
        case CellKind::Byte:
            switch (cell.rule) {
                case WriteRule::Plain: *cell.byte = value; break;
                case WriteRule::EngineModulo: *cell.byte = static_cast<std::uint8_t>(value % NUM_ENGINES); break;
                case WriteRule::TableTicAtLeastOne: *cell.byte = std::max<std::uint8_t>(value, 1); break;
                case WriteRule::FilterTypeLowBits: *cell.byte = value & 0x03; break;
                case WriteRule::TempoByte:
                    *cell.byte = value;
                    bpm = bpm_from_tempo_bytes(project_params[0], project_params[1]);
                    break;
            }
            break;
        case CellKind::Optional: *cell.optional = value; break;
        case CellKind::FxValue:
            cell.fx->val = value;
            // A value needs a command to act on; an empty slot becomes "ARP".
            if (!cell.fx->cmd) {
                cell.fx->cmd = static_cast<std::uint8_t>(FxCommand::Arp);
            }
            break;
        case CellKind::MuteSolo:
            cell.strip->mute = (value & 0x01) != 0;
            cell.strip->solo = (value & 0x02) != 0;
            break;
    }
    sync_cell_to_audio();
}

void TrackerModel::edit_step(int delta) {
    hex_entry_pending = false;
    if (active_screen == ScreenId::Mapping) {
        cycle_glyph_profile(delta < 1 ? -1 : +1);
        return;
    }
    if (active_screen == ScreenId::Mixer && mixer_cursor_row == MIXER_MUTE_SOLO_ROW) {
        auto& strip = mixer[mixer_cursor_track];
        if (delta < 1) {
            strip.mute = !strip.mute;
        } else {
            strip.solo = !strip.solo;
        }
        sync_cell_to_audio();
        return;
    }
    if (active_screen == ScreenId::Theme && theme_cursor_row == THEME_RESET_ROW) {
        restore_default_palette();
        return;
    }
    if (active_screen == ScreenId::Project && project_cursor_row >= PROJECT_PARAMS) {
        if (project_cursor_row == 8 || project_cursor_row == 11) {
            cycle_project_slot(delta < 0 ? -1 : +1);
        } else {
            tap_edit();
        }
        return;
    }
    const int base = current_cell_u8().value_or(last_value);
    const auto stepped = static_cast<std::uint8_t>(std::clamp(base + delta, 0, 255));
    set_current_cell_u8(stepped);
    last_value = stepped;
}

void TrackerModel::edit_direction(Direction direction) {
    hex_entry_pending = false;
    const int coarse = (active_screen == ScreenId::Phrase && phrase_cursor_col == 0) ? 12 : 16;
    switch (direction) {
        case Direction::Up: edit_step(coarse); break;
        case Direction::Down: edit_step(-coarse); break;
        case Direction::Left: edit_step(-1); break;
        case Direction::Right: edit_step(+1); break;
    }
}

void TrackerModel::input_hex_nibble(std::uint8_t digit) {
    digit &= 0x0F;
    const std::uint8_t current = current_cell_u8().value_or(0);
    std::uint8_t value = 0;
    if (hex_entry_pending) {
        value = static_cast<std::uint8_t>(hex_high_nibble * 16 + digit);
        hex_entry_pending = false;
    } else {
        // The first digit shows at once as the high digit; the old low digit stays until the second.
        hex_entry_pending = true;
        hex_high_nibble = digit;
        value = static_cast<std::uint8_t>(digit * 16 + (current & 0x0F));
    }
    set_current_cell_u8(value);
    last_value = value;
}

void TrackerModel::tap_edit() {
    hex_entry_pending = false;
    const auto fill_if_empty = [](OptByte& cell, std::uint8_t value) {
        if (!cell)
            cell = value;
    };
    switch (active_screen) {
        case ScreenId::Mapping: cycle_glyph_profile(+1); return;
        case ScreenId::Project:
            if (delete_dialog_open) {
                if (delete_choice == 1) {
                    confirm_delete_project();
                    return;
                }
                delete_dialog_open = false;
            } else if (browser_open) {
                load_selected_project();
                return;
            } else {
                switch (project_cursor_row) {
                    case 7: select_next_midi_output(); return;
                    case 8:
                        refresh_project_list();
                        browser_open = true;
                        return;
                    case 9: save_project(); return;
                    case 10: create_new_project(); return;
                    case 11: prompt_delete_project(); return;
                    case 12: run_offline_export(); return;
                    default: break;  // parameter rows re-send the value
                }
            }
            break;
        case ScreenId::Theme:
            if (theme_cursor_row == THEME_RESET_ROW)
                restore_default_palette();
            break;
        case ScreenId::Mixer:
            if (mixer_cursor_row == MIXER_MUTE_SOLO_ROW) {
                auto& strip = mixer[mixer_cursor_track];
                strip.mute = !strip.mute;
            }
            break;
        case ScreenId::Song: fill_if_empty(song_chains[song_cursor_row][song_cursor_track], last_value); break;
        case ScreenId::Chain:
            if (chain_cursor_col == 0)
                fill_if_empty(chains[active_chain][chain_cursor_row].phrase, last_value);
            break;
        case ScreenId::Phrase: {
            auto& step = phrases[active_phrase][phrase_cursor_step];
            switch (phrase_cursor_col) {
                case 0:
                    // A tapped note arrives ready to play: velocity and instrument are filled only where empty.
                    if (!step.note) {
                        step.note = TAPPED_NOTE;
                        fill_if_empty(step.velocity, TAPPED_VELOCITY);
                        fill_if_empty(step.instrument, active_instrument);
                    }
                    break;
                case 1: fill_if_empty(step.velocity, TAPPED_VELOCITY); break;
                case 2: fill_if_empty(step.instrument, active_instrument); break;
                default:
                    fill_if_empty(step.fx[fx_slot_of(phrase_cursor_col, 3)].cmd,
                                  static_cast<std::uint8_t>(FxCommand::Arp));
                    break;
            }
            break;
        }
        case ScreenId::Table: {
            auto& row = tables[active_table][table_cursor_row];
            if (table_cursor_col == 1) {
                fill_if_empty(row.velocity, TAPPED_VELOCITY);
            } else if (table_cursor_col >= 2) {
                fill_if_empty(row.fx[fx_slot_of(table_cursor_col, 2)].cmd, static_cast<std::uint8_t>(FxCommand::Arp));
            }
            break;
        }
        case ScreenId::Instrument:
            switch (inst_cursor_row) {
                case INSTRUMENT_PARAM_A_ROW: auto_slice_sampler_to_phrase(); return;
                case INSTRUMENT_PARAM_B_ROW:
                case INSTRUMENT_PARAM_D_ROW: toggle_mic_recording(); return;
                default: break;
            }
            break;
        case ScreenId::TrackFx:
        case ScreenId::GlobalFx:
        case ScreenId::Modulators: break;
    }
    sync_cell_to_audio();
}

void TrackerModel::clear_cell() {
    hex_entry_pending = false;
    switch (active_screen) {
        case ScreenId::Project:
            if (delete_dialog_open) {
                delete_dialog_open = false;
            } else if (browser_open) {
                // The same as the delete row: ask about the project selected in the browser.
                prompt_delete_project();
                return;
            } else if (project_cursor_row == 10) {
                reset_default_project();
                return;
            } else if (project_cursor_row == 11) {
                prompt_delete_project();
                return;
            }
            break;
        case ScreenId::Theme:
            if (theme_cursor_row == THEME_RESET_ROW) {
                restore_default_palette();
            } else {
                theme.rgb[theme_cursor_row] = DEFAULT_THEME_RGB[theme_cursor_row];
            }
            break;
        case ScreenId::Mixer: {
            // Sends clear to silence, not to their creation defaults.
            auto& strip = mixer[mixer_cursor_track];
            const ChannelStrip defaults;
            switch (mixer_cursor_row) {
                case 0: strip.volume = defaults.volume; break;
                case 1: strip.pan = defaults.pan; break;
                case MIXER_MUTE_SOLO_ROW: strip.mute = strip.solo = false; break;
                case 3: strip.send_chorus = 0; break;
                case 4: strip.send_delay = 0; break;
                default: strip.send_reverb = 0; break;
            }
            break;
        }
        case ScreenId::Song: song_chains[song_cursor_row][song_cursor_track].reset(); break;
        case ScreenId::Chain: {
            auto& row = chains[active_chain][chain_cursor_row];
            if (chain_cursor_col == 0) {
                row.phrase.reset();
            } else {
                row.transpose = 0;
            }
            break;
        }
        case ScreenId::Phrase: {
            auto& step = phrases[active_phrase][phrase_cursor_step];
            switch (phrase_cursor_col) {
                case 0: step.note.reset(); break;
                case 1: step.velocity.reset(); break;
                case 2: step.instrument.reset(); break;
                default: step.fx[fx_slot_of(phrase_cursor_col, 3)] = FxSlot{}; break;
            }
            break;
        }
        case ScreenId::Table: {
            auto& row = tables[active_table][table_cursor_row];
            switch (table_cursor_col) {
                case 0: row.transpose = 0; break;
                case 1: row.velocity.reset(); break;
                default: row.fx[fx_slot_of(table_cursor_col, 2)] = FxSlot{}; break;
            }
            break;
        }
        case ScreenId::TrackFx:
            track_fx[active_track].params[track_fx_cursor_row] = DEFAULT_TRACK_FX_PARAMS[track_fx_cursor_row];
            break;
        case ScreenId::GlobalFx: global_fx[global_fx_cursor_row] = DEFAULT_GLOBAL_FX[global_fx_cursor_row]; break;
        case ScreenId::Instrument:
        case ScreenId::Modulators:
        case ScreenId::Mapping: break;
    }
    sync_cell_to_audio();
}

}  // namespace quillmoth::state
