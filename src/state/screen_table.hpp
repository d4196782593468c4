// One table per screen: its cursor axes, the titles it shows, and per cell what the cell holds and what each
// edit gesture does to it. Navigation, cell editing, engine mirroring and drawing all read these tables.
#pragma once

#include "state/song_records.hpp"
#include "state/tracker_model.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmoth::state {

// A cursor axis: the model field it moves and its positions 0 .. count - 1 (moves stop at both ends).
struct CursorAxis {
    std::size_t TrackerModel::*field = nullptr;  // null: the screen has no such axis
    std::size_t count = 1;
};

// The record a screen shows (the active chain, phrase, instrument or table), stepped by Option + direction:
// Up +16, Down -16, Left -1, Right +1, clamped to 0 .. count - 1.
struct SelectionAxis {
    std::uint8_t TrackerModel::*field = nullptr;  // null: Option + direction does nothing on the screen
    std::size_t count = 1;
};

// What plain Left / Right do on a screen.
enum class Sideways : std::uint8_t {
    Column,        // move the column cursor
    Selection,     // step the screen's selection by one
    EditValue,     // step the value under the cursor by -1 / +1
    GlyphProfile,  // choose the previous / next controller glyph profile, wrapping
};

// The field a cell edits. The record is the one the screen's cursor and selection point at: for a phrase
// cell, step (row cursor) of phrase `active_phrase`; for a mixer cell, the strip of the column cursor's track.
enum class CellField : std::uint8_t {
    None,  // no cell: an action row, the theme's reset row, the mapping screen
    SongChain,
    ChainPhrase,
    ChainTranspose,
    PhraseNote,
    PhraseVelocity,
    PhraseInstrument,
    PhraseFxCommand,  // `cmd` of effect slot `index`
    PhraseFxValue,    // `val` of effect slot `index`
    TableTranspose,
    TableVelocity,
    TableFxCommand,
    TableFxValue,
    InstrumentField,  // scalar field `index` of the active instrument, in InstrumentSlot order
    ModulatorByte,    // byte (column) of modulator row (row) of the active instrument
    StripVolume,
    StripPan,
    StripMuteSolo,  // mute + 2 x solo as one byte
    StripChorusSend,
    StripDelaySend,
    StripReverbSend,
    TrackFxParam,    // byte (row) of the column cursor's track effects
    GlobalFxByte,    // byte (row) of the global effects
    ThemeComponent,  // red, green or blue (column) of palette colour (row)
    ProjectParam,    // project parameter (row)
};

// Cells that can be empty; every other cell always holds a byte.
constexpr bool is_optional(CellField field) {
    switch (field) {
        case CellField::SongChain:
        case CellField::ChainPhrase:
        case CellField::PhraseNote:
        case CellField::PhraseVelocity:
        case CellField::PhraseInstrument:
        case CellField::PhraseFxCommand:
        case CellField::TableVelocity:
        case CellField::TableFxCommand: return true;
        default: return false;
    }
}

// Cells stored as a plain byte of their record: neither optional, nor an effect value (which gives an empty
// command "ARP"), nor the mute/solo pair.
constexpr bool is_plain_byte(CellField field) {
    return field != CellField::None && !is_optional(field) && field != CellField::PhraseFxValue &&
           field != CellField::TableFxValue && field != CellField::StripMuteSolo;
}

constexpr bool is_fx_field(CellField field) {
    return field == CellField::PhraseFxCommand || field == CellField::PhraseFxValue ||
           field == CellField::TableFxCommand || field == CellField::TableFxValue;
}

// Adjustments a byte cell makes on write, so that stored values are always meaningful.
enum class WriteRule : std::uint8_t {
    Plain,
    EngineModulo,  // stored modulo the number of engines
    AtLeastOne,    // 0 is stored as 1
    LowTwoBits,    // stored as value & 3
    Tempo,         // stored as written; the tempo is recomputed from the first two project parameters
};

// The edit control pressed alone. Actions marked "hands over" run another operation instead of re-sending
// the record; every other tap ends by re-sending it.
enum class TapAction : std::uint8_t {
    Resend,                // nothing but the re-send
    FillLastValue,         // an empty cell gets the last written value
    FillVelocity,          // an empty velocity gets the tapped velocity
    FillActiveInstrument,  // an empty instrument gets the active instrument
    FillNote,              // an empty note gets the tapped note, with the velocity and instrument filled where empty
    FillFxCommand,         // the slot's empty command becomes "ARP"
    ToggleMute,
    RestorePalette,
    AutoSlice,         // hands over: slices the sampler across the active phrase
    RecordMic,         // hands over: starts or stops the microphone recording
    NextMidiOutput,    // hands over
    BrowseProjects,    // hands over: refreshes the list and opens the browser
    SaveProject,       // hands over
    NewProject,        // hands over
    PromptDelete,      // hands over
    Export,            // hands over: the offline export
    NextGlyphProfile,  // hands over
};

// The clear gesture. As for taps, the hand-over actions do not re-send the record.
enum class ClearAction : std::uint8_t {
    Resend,          // nothing but the re-send
    Empty,           // an optional cell becomes empty
    Zero,            // the byte becomes 0
    EmptyFxSlot,     // the whole effect slot: no command, value 0
    RestoreDefault,  // the byte returns to its record's default
    MuteSoloOff,
    RestoreColour,  // all three components of the cursor row's colour return to their defaults
    RestorePalette,
    ResetDefaultProject,  // hands over
    PromptDelete,         // hands over
};

// A stepped edit (Left / Right with the edit control, Up / Down by the coarse step).
enum class StepAction : std::uint8_t {
    Value,           // the byte moves by the step, clamped to 00-FF; an empty cell starts from the last value
    ToggleMuteSolo,  // a step below 1 toggles mute, any other toggles solo
    RestorePalette,
    CycleProject,  // steps the project selected in the browser list
    AsTap,         // the same as tapping the row
    GlyphProfile,  // the previous (step below 1) or next controller glyph profile
};

// The engine command that mirrors an edit on the screen (always the whole record under the cursor).
enum class EngineMirror : std::uint8_t {
    None,
    Tempo,
    SongCell,
    ChainRow,
    PhraseStep,
    Instrument,
    TableRow,
    ChannelStrip,
    TrackFx,
    GlobalFx,
};

inline constexpr int FINE_STEP = 1;
inline constexpr int COARSE_STEP = 16;
inline constexpr int OCTAVE_STEP = 12;

struct CellRule {
    CellField field = CellField::None;
    std::uint8_t index = 0;  // effect slot (0-2) or instrument field (0-14); unused by other fields
    WriteRule write = WriteRule::Plain;
    int coarse_step = COARSE_STEP;  // Up / Down with the edit control
    TapAction tap = TapAction::Resend;
    ClearAction clear = ClearAction::Resend;
    StepAction step = StepAction::Value;
};

// An effect slot's two columns, its command and its value: tapping either gives an empty command "ARP",
// clearing either empties the whole slot.
constexpr CellRule fx_rule(CellField field, std::uint8_t slot) {
    return {.field = field, .index = slot, .tap = TapAction::FillFxCommand, .clear = ClearAction::EmptyFxSlot};
}

// How a table's cell rules are laid out over its grid.
enum class RuleLayout : std::uint8_t {
    Uniform,   // one rule for every cell
    ByRow,     // one rule per row
    ByColumn,  // one rule per column
};

struct ScreenTable {
    ScreenId screen = ScreenId::Song;
    // printf form of the title bar's text; the screen's drawing supplies the numbers and names. Null where
    // the screen has no title bar.
    const char* title = nullptr;
    CursorAxis rows{};
    CursorAxis columns{};
    Sideways sideways = Sideways::Column;
    // The column cursor is the track selection the song, mixer and track-effects screens share: moving it
    // sets all three track fields.
    bool shares_track = false;
    SelectionAxis selection{};
    EngineMirror mirror = EngineMirror::None;
    RuleLayout layout = RuleLayout::Uniform;
    std::span<const CellRule> rules{};
    // The heading over the first column, which holds the row numbers or row names; empty without one.
    std::string_view row_heading{};
    // Labels the drawing shows, one per row and one per column; empty where the drawing numbers them.
    // An empty entry is a label the drawing chooses from the record (the instrument's engine parameters).
    std::span<const std::string_view> row_titles{};
    std::span<const std::string_view> column_titles{};

    constexpr const CellRule& rule_at(std::size_t row, std::size_t column) const {
        switch (layout) {
            case RuleLayout::ByRow: return rules[row];
            case RuleLayout::ByColumn: return rules[column];
            case RuleLayout::Uniform: break;
        }
        return rules[0];
    }
};

namespace screen_table_detail {

template <std::size_t A, std::size_t B>
constexpr std::array<std::string_view, A + B> joined(const std::array<std::string_view, A>& first,
                                                     const std::array<std::string_view, B>& second) {
    std::array<std::string_view, A + B> out{};
    for (std::size_t i = 0; i < A; ++i) {
        out[i] = first[i];
    }
    for (std::size_t i = 0; i < B; ++i) {
        out[A + i] = second[i];
    }
    return out;
}

}  // namespace screen_table_detail

// ---- Song: 32 rows by 16 tracks of chain numbers ----
inline constexpr std::array<CellRule, 1> SONG_RULES = {{
    {.field = CellField::SongChain, .tap = TapAction::FillLastValue, .clear = ClearAction::Empty},
}};
inline constexpr ScreenTable SONG_SCREEN{
    .screen = ScreenId::Song,
    .rows = {&TrackerModel::song_cursor_row, NUM_SONG_ROWS},
    .columns = {&TrackerModel::song_cursor_track, NUM_TRACKS},
    .shares_track = true,
    .mirror = EngineMirror::SongCell,
    .rules = SONG_RULES,
    .row_heading = "ROW",
};

// ---- Chain: 16 rows of phrase and transpose ----
inline constexpr std::array<CellRule, 2> CHAIN_RULES = {{
    {.field = CellField::ChainPhrase, .tap = TapAction::FillLastValue, .clear = ClearAction::Empty},
    {.field = CellField::ChainTranspose, .clear = ClearAction::Zero},
}};
inline constexpr std::array<std::string_view, 2> CHAIN_COLUMN_TITLES = {"PHRASE", "TRANSPOSE"};
inline constexpr ScreenTable CHAIN_SCREEN{
    .screen = ScreenId::Chain,
    .title = "CHAIN %02X   [TRACK T%02u]",
    .rows = {&TrackerModel::chain_cursor_row, CHAIN_ROWS},
    .columns = {&TrackerModel::chain_cursor_col, CHAIN_COLUMN_TITLES.size()},
    .selection = {&TrackerModel::active_chain, NUM_CHAINS},
    .mirror = EngineMirror::ChainRow,
    .layout = RuleLayout::ByColumn,
    .rules = CHAIN_RULES,
    .row_heading = "ROW",
    .column_titles = CHAIN_COLUMN_TITLES,
};

// ---- Phrase: 16 steps of note, velocity, instrument and three effect slots ----
inline constexpr std::array<CellRule, 9> PHRASE_RULES = {{
    {.field = CellField::PhraseNote,
     .coarse_step = OCTAVE_STEP,
     .tap = TapAction::FillNote,
     .clear = ClearAction::Empty},
    {.field = CellField::PhraseVelocity, .tap = TapAction::FillVelocity, .clear = ClearAction::Empty},
    {.field = CellField::PhraseInstrument, .tap = TapAction::FillActiveInstrument, .clear = ClearAction::Empty},
    fx_rule(CellField::PhraseFxCommand, 0),
    fx_rule(CellField::PhraseFxValue, 0),
    fx_rule(CellField::PhraseFxCommand, 1),
    fx_rule(CellField::PhraseFxValue, 1),
    fx_rule(CellField::PhraseFxCommand, 2),
    fx_rule(CellField::PhraseFxValue, 2),
}};
inline constexpr std::array<std::string_view, 9> PHRASE_COLUMN_TITLES = {
    "NOTE", "VEL", "INST", "FX1", "VAL", "FX2", "VAL", "FX3", "VAL",
};
inline constexpr ScreenTable PHRASE_SCREEN{
    .screen = ScreenId::Phrase,
    .title = "PHRASE %02X   [TRACK T%02u / CHAIN %02X]",
    .rows = {&TrackerModel::phrase_cursor_step, PHRASE_STEPS},
    .columns = {&TrackerModel::phrase_cursor_col, PHRASE_COLUMN_TITLES.size()},
    .selection = {&TrackerModel::active_phrase, NUM_PHRASES},
    .mirror = EngineMirror::PhraseStep,
    .layout = RuleLayout::ByColumn,
    .rules = PHRASE_RULES,
    .row_heading = "STEP",
    .column_titles = PHRASE_COLUMN_TITLES,
};

// ---- Instrument: the 15 scalar fields of the active instrument; Left / Right pick the instrument ----
inline constexpr std::array<CellRule, INSTRUMENT_SCALAR_FIELDS> INSTRUMENT_RULES = {{
    {.field = CellField::InstrumentField, .index = 0, .write = WriteRule::EngineModulo},
    {.field = CellField::InstrumentField, .index = 1},
    {.field = CellField::InstrumentField, .index = 2, .write = WriteRule::AtLeastOne},
    {.field = CellField::InstrumentField, .index = 3, .tap = TapAction::AutoSlice},
    {.field = CellField::InstrumentField, .index = 4, .tap = TapAction::RecordMic},
    {.field = CellField::InstrumentField, .index = 5},
    {.field = CellField::InstrumentField, .index = 6, .tap = TapAction::RecordMic},
    {.field = CellField::InstrumentField, .index = 7, .write = WriteRule::LowTwoBits},
    {.field = CellField::InstrumentField, .index = 8},
    {.field = CellField::InstrumentField, .index = 9},
    {.field = CellField::InstrumentField, .index = 10},
    {.field = CellField::InstrumentField, .index = 11},
    {.field = CellField::InstrumentField, .index = 12},
    {.field = CellField::InstrumentField, .index = 13},
    {.field = CellField::InstrumentField, .index = 14},
}};
// Rows 3-6 are named by the engine (ENGINE_PARAM_LABELS); the MIDI-out engine also renames rows 8 and 11.
inline constexpr std::array<std::string_view, INSTRUMENT_SCALAR_FIELDS> INSTRUMENT_ROW_TITLES = {
    "ENGINE TYPE",
    "TRANSPOSE",
    "TABLE TIC",
    "",
    "",
    "",
    "",
    "FILTER MODE",
    "FILTER CUTOFF",
    "FILTER RESONANCE",
    "AMP DRIVE / MONITOR",
    "STEREO PAN",
    "SEND CHORUS",
    "SEND DELAY",
    "SEND REVERB",
};
inline constexpr ScreenTable INSTRUMENT_SCREEN{
    .screen = ScreenId::Instrument,
    .title = "INSTRUMENT %02X [%.*s]",
    .rows = {&TrackerModel::inst_cursor_row, INSTRUMENT_SCALAR_FIELDS},
    .sideways = Sideways::Selection,
    .selection = {&TrackerModel::active_instrument, NUM_INSTRUMENTS},
    .mirror = EngineMirror::Instrument,
    .layout = RuleLayout::ByRow,
    .rules = INSTRUMENT_RULES,
    .row_titles = INSTRUMENT_ROW_TITLES,
};

// ---- Table: 16 rows of transpose, velocity and three effect slots ----
inline constexpr std::array<CellRule, 8> TABLE_RULES = {{
    {.field = CellField::TableTranspose, .clear = ClearAction::Zero},
    {.field = CellField::TableVelocity, .tap = TapAction::FillVelocity, .clear = ClearAction::Empty},
    fx_rule(CellField::TableFxCommand, 0),
    fx_rule(CellField::TableFxValue, 0),
    fx_rule(CellField::TableFxCommand, 1),
    fx_rule(CellField::TableFxValue, 1),
    fx_rule(CellField::TableFxCommand, 2),
    fx_rule(CellField::TableFxValue, 2),
}};
inline constexpr std::array<std::string_view, 8> TABLE_COLUMN_TITLES = {
    "TSP", "VEL", "FX1", "VAL", "FX2", "VAL", "FX3", "VAL",
};
inline constexpr ScreenTable TABLE_SCREEN{
    .screen = ScreenId::Table,
    .title = "TABLE %02X",
    .rows = {&TrackerModel::table_cursor_row, TABLE_ROWS},
    .columns = {&TrackerModel::table_cursor_col, TABLE_COLUMN_TITLES.size()},
    .selection = {&TrackerModel::active_table, NUM_TABLES},
    .mirror = EngineMirror::TableRow,
    .layout = RuleLayout::ByColumn,
    .rules = TABLE_RULES,
    .row_heading = "ROW",
    .column_titles = TABLE_COLUMN_TITLES,
};

// ---- Modulators: the active instrument's four modulators by five bytes ----
inline constexpr std::array<CellRule, 1> MODULATOR_RULES = {{{.field = CellField::ModulatorByte}}};
inline constexpr ScreenTable MODULATORS_SCREEN{
    .screen = ScreenId::Modulators,
    .title = "MODULATORS [INST %02X]",
    .rows = {&TrackerModel::mod_cursor_row, NUM_MODULATORS},
    .columns = {&TrackerModel::mod_cursor_col, MODULATOR_BYTES},
    .selection = {&TrackerModel::active_instrument, NUM_INSTRUMENTS},
    .mirror = EngineMirror::Instrument,
    .rules = MODULATOR_RULES,
    .row_heading = "MODULATOR",
    .row_titles = MODULATOR_ROW_NAMES,
    .column_titles = MODULATOR_COLUMN_NAMES,
};

// ---- Mixer: six rows of every track's channel strip ----
// Sends clear to silence, not to their creation defaults.
inline constexpr std::array<CellRule, 6> MIXER_RULES = {{
    {.field = CellField::StripVolume, .clear = ClearAction::RestoreDefault},
    {.field = CellField::StripPan, .clear = ClearAction::RestoreDefault},
    {.field = CellField::StripMuteSolo,
     .tap = TapAction::ToggleMute,
     .clear = ClearAction::MuteSoloOff,
     .step = StepAction::ToggleMuteSolo},
    {.field = CellField::StripChorusSend, .clear = ClearAction::Zero},
    {.field = CellField::StripDelaySend, .clear = ClearAction::Zero},
    {.field = CellField::StripReverbSend, .clear = ClearAction::Zero},
}};
// In cursor-row order: the mute/solo pair is row 2.
inline constexpr std::array<std::string_view, 6> MIXER_ROW_TITLES = {"VOL", "PAN", "M/S", "CHO", "DLY", "REV"};
inline constexpr ScreenTable MIXER_SCREEN{
    .screen = ScreenId::Mixer,
    .rows = {&TrackerModel::mixer_cursor_row, MIXER_ROW_TITLES.size()},
    .columns = {&TrackerModel::mixer_cursor_track, NUM_TRACKS},
    .shares_track = true,
    .mirror = EngineMirror::ChannelStrip,
    .layout = RuleLayout::ByRow,
    .rules = MIXER_RULES,
    .row_titles = MIXER_ROW_TITLES,
};

// ---- Track FX: the twelve insert-effect bytes of the selected track ----
inline constexpr std::array<CellRule, 1> TRACK_FX_RULES = {{
    {.field = CellField::TrackFxParam, .clear = ClearAction::RestoreDefault},
}};
inline constexpr ScreenTable TRACK_FX_SCREEN{
    .screen = ScreenId::TrackFx,
    .title = "TRACK FX RACK [TRACK T%02u | PEAK %3u%%]",
    .rows = {&TrackerModel::track_fx_cursor_row, TRACK_FX_PARAMS},
    .columns = {&TrackerModel::active_track, NUM_TRACKS},
    .shares_track = true,
    .mirror = EngineMirror::TrackFx,
    .rules = TRACK_FX_RULES,
    .row_titles = TRACK_FX_LABELS,
};

// ---- Global FX: the send effects and the master limiter ----
inline constexpr std::array<CellRule, 1> GLOBAL_FX_RULES = {{
    {.field = CellField::GlobalFxByte, .clear = ClearAction::RestoreDefault},
}};
inline constexpr ScreenTable GLOBAL_FX_SCREEN{
    .screen = ScreenId::GlobalFx,
    .title = "GLOBAL SEND BUSES (CHORUS / DELAY / REVERB) & MASTER LIMITER",
    .rows = {&TrackerModel::global_fx_cursor_row, GLOBAL_FX_PARAMS},
    .sideways = Sideways::EditValue,
    .mirror = EngineMirror::GlobalFx,
    .rules = GLOBAL_FX_RULES,
    .row_titles = GLOBAL_FX_LABELS,
};

// ---- Project: the eight project parameters, then the five project actions ----
inline constexpr std::array<std::string_view, 5> PROJECT_ACTION_TITLES = {
    "BROWSE / LOAD PROJECT", "SAVE CURRENT PROJECT", "CREATE NEW PROJECT", "DELETE PROJECT", "OFFLINE EXPORT ENGINE",
};
inline constexpr std::array<CellRule, PROJECT_PARAMS + PROJECT_ACTION_TITLES.size()> PROJECT_RULES = {{
    {.field = CellField::ProjectParam, .write = WriteRule::Tempo},
    {.field = CellField::ProjectParam, .write = WriteRule::Tempo},
    {.field = CellField::ProjectParam, .write = WriteRule::Tempo},
    {.field = CellField::ProjectParam, .write = WriteRule::Tempo},
    {.field = CellField::ProjectParam, .write = WriteRule::Tempo},
    {.field = CellField::ProjectParam, .write = WriteRule::Tempo},
    {.field = CellField::ProjectParam, .write = WriteRule::Tempo},
    {.field = CellField::ProjectParam, .write = WriteRule::Tempo, .tap = TapAction::NextMidiOutput},
    {.tap = TapAction::BrowseProjects, .step = StepAction::CycleProject},
    {.tap = TapAction::SaveProject, .step = StepAction::AsTap},
    {.tap = TapAction::NewProject, .clear = ClearAction::ResetDefaultProject, .step = StepAction::AsTap},
    {.tap = TapAction::PromptDelete, .clear = ClearAction::PromptDelete, .step = StepAction::CycleProject},
    {.tap = TapAction::Export, .step = StepAction::AsTap},
}};
inline constexpr auto PROJECT_ROW_TITLES = screen_table_detail::joined(PROJECT_PARAM_LABELS, PROJECT_ACTION_TITLES);
inline constexpr ScreenTable PROJECT_SCREEN{
    .screen = ScreenId::Project,
    .title = "PROJECT SETTINGS & OFFLINE EXPORT   [ACTIVE: %.*s]",
    .rows = {&TrackerModel::project_cursor_row, PROJECT_ROW_TITLES.size()},
    .sideways = Sideways::EditValue,
    .mirror = EngineMirror::Tempo,
    .layout = RuleLayout::ByRow,
    .rules = PROJECT_RULES,
    .row_titles = PROJECT_ROW_TITLES,
};

// ---- Theme: the eight palette colours by red, green and blue, then the reset row ----
inline constexpr CellRule THEME_COLOUR_RULE{.field = CellField::ThemeComponent, .clear = ClearAction::RestoreColour};
inline constexpr std::array<CellRule, THEME_COLOURS + 1> THEME_RULES = {{
    THEME_COLOUR_RULE,
    THEME_COLOUR_RULE,
    THEME_COLOUR_RULE,
    THEME_COLOUR_RULE,
    THEME_COLOUR_RULE,
    THEME_COLOUR_RULE,
    THEME_COLOUR_RULE,
    THEME_COLOUR_RULE,
    // The reset row.
    {.tap = TapAction::RestorePalette, .clear = ClearAction::RestorePalette, .step = StepAction::RestorePalette},
}};
inline constexpr auto THEME_ROW_TITLES =
    screen_table_detail::joined(THEME_COLOUR_NAMES, std::array<std::string_view, 1>{"RESET DEFAULT PALETTE"});
inline constexpr std::array<std::string_view, 3> THEME_COLUMN_TITLES = {"R", "G", "B"};
inline constexpr ScreenTable THEME_SCREEN{
    .screen = ScreenId::Theme,
    .title = "THEME RGB CUSTOMIZER",
    .rows = {&TrackerModel::theme_cursor_row, THEME_ROW_TITLES.size()},
    .columns = {&TrackerModel::theme_cursor_col, THEME_COLUMN_TITLES.size()},
    .layout = RuleLayout::ByRow,
    .rules = THEME_RULES,
    .row_titles = THEME_ROW_TITLES,
    .column_titles = THEME_COLUMN_TITLES,
};

// ---- Mapping: the controls of the selected glyph profile; no values ----
inline constexpr std::array<CellRule, 1> MAPPING_RULES = {{
    {.tap = TapAction::NextGlyphProfile, .step = StepAction::GlyphProfile},
}};
inline constexpr std::array<std::string_view, 12> MAPPING_ROW_TITLES = {
    "ACTIVE CONTROLLER PROFILE",        "D-PAD / CURSOR NAVIGATION", "EDIT VALUE (COARSE & FINE)",
    "2D SCREEN MAP NAVIGATION",         "PLAY / STOP TRANSPORT",     "AUDITION / SOLO PREVIEW",
    "CLEAR CELL / DELETE ROW",          "SAMPLER STEP SLICE",        "DIRECT HEX DATA ENTRY",
    "DRILL DOWN (SONG->CHAIN->PHRASE)", "PROJECT SHORTCUTS",         "THEME COLOR CUSTOMIZATION",
};
inline constexpr ScreenTable MAPPING_SCREEN{
    .screen = ScreenId::Mapping,
    .title = "CONTROLLER MAPPINGS & SHORTCUTS   [%.*s]   (LEFT/RIGHT: SWITCH PROFILE)",
    .rows = {&TrackerModel::mapping_cursor_row, MAPPING_ROW_TITLES.size()},
    .sideways = Sideways::GlyphProfile,
    .rules = MAPPING_RULES,
    .row_titles = MAPPING_ROW_TITLES,
};

// Indexed by ScreenId value.
inline constexpr std::array<const ScreenTable*, NUM_SCREENS> SCREEN_TABLES = {
    &MAPPING_SCREEN, &PROJECT_SCREEN,    &THEME_SCREEN, &MIXER_SCREEN,    &SONG_SCREEN,      &CHAIN_SCREEN,
    &PHRASE_SCREEN,  &INSTRUMENT_SCREEN, &TABLE_SCREEN, &TRACK_FX_SCREEN, &GLOBAL_FX_SCREEN, &MODULATORS_SCREEN,
};

constexpr const ScreenTable& screen_table(ScreenId screen) { return *SCREEN_TABLES[static_cast<std::size_t>(screen)]; }

// The cursor's row and column on `table`'s screen (column 0 where the screen has no column cursor).
inline std::size_t cursor_row(const TrackerModel& model, const ScreenTable& table) { return model.*table.rows.field; }
inline std::size_t cursor_column(const TrackerModel& model, const ScreenTable& table) {
    return table.columns.field != nullptr ? model.*table.columns.field : 0;
}

// The rule of the cell under the cursor of the active screen.
inline const CellRule& rule_under_cursor(const TrackerModel& model) {
    const ScreenTable& table = screen_table(model.active_screen);
    return table.rule_at(cursor_row(model, table), cursor_column(model, table));
}

// Limits every cursor and selection of every screen to its table's range (for values read from outside).
void keep_cursors_in_range(TrackerModel& model);

namespace screen_table_detail {

// Deliberately not constexpr: a failed check calls it, and the compiler's error shows the check's reason.
inline bool table_check_failed(const char* reason) { return reason == nullptr; }
constexpr bool require(bool holds, const char* reason) { return holds || table_check_failed(reason); }

constexpr bool rule_is_consistent(const CellRule& rule) {
    const bool optional = is_optional(rule.field);
    const bool fills = rule.tap == TapAction::FillLastValue || rule.tap == TapAction::FillVelocity ||
                       rule.tap == TapAction::FillActiveInstrument || rule.tap == TapAction::FillNote;
    const bool touches_slot = rule.tap == TapAction::FillFxCommand || rule.clear == ClearAction::EmptyFxSlot;
    const bool needs_byte =
        rule.write != WriteRule::Plain || rule.clear == ClearAction::Zero || rule.clear == ClearAction::RestoreDefault;
    const bool needs_strip = rule.tap == TapAction::ToggleMute || rule.clear == ClearAction::MuteSoloOff ||
                             rule.step == StepAction::ToggleMuteSolo;
    const bool empties = rule.clear == ClearAction::Empty || rule.clear == ClearAction::EmptyFxSlot;
    return require(rule.clear != ClearAction::Empty || optional, "only an optional cell can be emptied") &&
           require(!optional || empties, "clearing an optional cell empties it") &&
           require(!fills || optional, "only an empty cell can be filled") &&
           require(rule.tap != TapAction::FillNote || rule.field == CellField::PhraseNote, "notes are phrase cells") &&
           require(!touches_slot || is_fx_field(rule.field), "slot gestures need an effect cell") &&
           require(!is_fx_field(rule.field) || rule.index < FX_PER_STEP, "effect slot out of range") &&
           require(rule.field != CellField::InstrumentField || rule.index < INSTRUMENT_SCALAR_FIELDS,
                   "instrument field out of range") &&
           require(!needs_byte || is_plain_byte(rule.field), "write rules, zeroing and defaults need a plain byte") &&
           require(!needs_strip || rule.field == CellField::StripMuteSolo, "mute and solo gestures need the pair") &&
           require(rule.clear != ClearAction::RestoreColour || rule.field == CellField::ThemeComponent,
                   "only a palette colour is restored");
}

constexpr bool rules_are_consistent(std::span<const CellRule> rules) {
    for (const CellRule& rule : rules) {
        if (!rule_is_consistent(rule)) {
            return false;
        }
    }
    return true;
}

constexpr bool table_is_consistent(const ScreenTable& table) {
    const std::size_t rule_count = table.layout == RuleLayout::ByRow      ? table.rows.count
                                   : table.layout == RuleLayout::ByColumn ? table.columns.count
                                                                          : 1;
    const bool track_axis = table.columns.field == &TrackerModel::song_cursor_track ||
                            table.columns.field == &TrackerModel::mixer_cursor_track ||
                            table.columns.field == &TrackerModel::active_track;
    return require(table.rows.field != nullptr && table.rows.count >= 1, "every screen has a row cursor") &&
           require(table.columns.field != nullptr || table.columns.count == 1, "no column cursor, one column") &&
           require(table.sideways != Sideways::Column || table.columns.field != nullptr,
                   "sideways moves need a column cursor") &&
           require(table.sideways != Sideways::Selection || table.selection.field != nullptr,
                   "sideways steps need a selection") &&
           require(table.selection.field == nullptr || table.selection.count >= 1, "a selection has a range") &&
           require(table.shares_track == track_axis, "the shared track is the song, mixer or active track") &&
           require(table.rules.size() == rule_count, "one rule per cell, row or column as the layout says") &&
           require(table.row_titles.empty() || table.row_titles.size() == table.rows.count, "one title per row") &&
           require(table.column_titles.empty() || table.column_titles.size() == table.columns.count,
                   "one title per column") &&
           rules_are_consistent(table.rules);
}

constexpr bool tables_are_indexed_by_screen() {
    for (std::size_t s = 0; s < NUM_SCREENS; ++s) {
        if (!require(SCREEN_TABLES[s]->screen == static_cast<ScreenId>(s), "SCREEN_TABLES is in ScreenId order")) {
            return false;
        }
    }
    return true;
}

}  // namespace screen_table_detail

static_assert(screen_table_detail::tables_are_indexed_by_screen());
static_assert(screen_table_detail::table_is_consistent(SONG_SCREEN));
static_assert(screen_table_detail::table_is_consistent(CHAIN_SCREEN));
static_assert(screen_table_detail::table_is_consistent(PHRASE_SCREEN));
static_assert(screen_table_detail::table_is_consistent(INSTRUMENT_SCREEN));
static_assert(screen_table_detail::table_is_consistent(TABLE_SCREEN));
static_assert(screen_table_detail::table_is_consistent(MODULATORS_SCREEN));
static_assert(screen_table_detail::table_is_consistent(MIXER_SCREEN));
static_assert(screen_table_detail::table_is_consistent(TRACK_FX_SCREEN));
static_assert(screen_table_detail::table_is_consistent(GLOBAL_FX_SCREEN));
static_assert(screen_table_detail::table_is_consistent(PROJECT_SCREEN));
static_assert(screen_table_detail::table_is_consistent(THEME_SCREEN));
static_assert(screen_table_detail::table_is_consistent(MAPPING_SCREEN));

}  // namespace quillmoth::state
