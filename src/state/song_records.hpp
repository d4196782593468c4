// The song records, value tables and enumerations every subsystem shares; plain values, copied freely.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoth::state {

// Fixed sizes of the whole program.
inline constexpr std::size_t NUM_TRACKS = 16;
inline constexpr std::size_t NUM_SONG_ROWS = 32;
inline constexpr std::size_t NUM_CHAINS = 256;
inline constexpr std::size_t CHAIN_ROWS = 16;
inline constexpr std::size_t NUM_PHRASES = 256;
inline constexpr std::size_t PHRASE_STEPS = 16;
inline constexpr std::size_t NUM_INSTRUMENTS = 64;
inline constexpr std::size_t NUM_TABLES = 64;
inline constexpr std::size_t TABLE_ROWS = 16;
inline constexpr std::size_t FX_PER_STEP = 3;
inline constexpr std::size_t NUM_MODULATORS = 4;
inline constexpr std::size_t MODULATOR_BYTES = 5;
inline constexpr std::size_t TRACK_FX_PARAMS = 12;
inline constexpr std::size_t GLOBAL_FX_PARAMS = 12;
inline constexpr std::size_t PROJECT_PARAMS = 8;
inline constexpr std::size_t THEME_COLOURS = 8;

// An empty value is an absent byte, never a reserved byte value. When absent, the byte carries no meaning.
using OptByte = std::optional<std::uint8_t>;

// Effect commands, by the low four bits of FxSlot::cmd.
enum class FxCommand : std::uint8_t {
    Arp = 0,
    Pit = 1,
    Vol = 2,
    Cut = 3,
    Res = 4,
    Pan = 5,
    Ret = 6,
    Hop = 7,
    Sli = 8,
    Vib = 9,
    Amp = 10,
    Lim = 11,
    Cho = 12,
    Dly = 13,
    Rev = 14,
    Kil = 15,
};
inline constexpr std::array<std::string_view, 16> FX_COMMAND_NAMES = {
    "ARP", "PIT", "VOL", "CUT", "RES", "PAN", "RET", "HOP", "SLI", "VIB", "AMP", "LIM", "CHO", "DLY", "REV", "KIL",
};
// Only the low four bits select the command; the whole byte is stored and shown.
constexpr FxCommand fx_command_of(std::uint8_t cmd) { return static_cast<FxCommand>(cmd & 0x0F); }
constexpr std::string_view fx_command_name(std::uint8_t cmd) { return FX_COMMAND_NAMES[cmd & 0x0F]; }

struct FxSlot {
    OptByte cmd;           // absent = no effect
    std::uint8_t val = 0;  // effect argument
    friend bool operator==(const FxSlot&, const FxSlot&) = default;
};

struct PhraseStep {
    OptByte note;        // 0-127 note number, 128-255 note off
    OptByte velocity;    // absent plays as 100
    OptByte instrument;  // only the low 6 bits are used
    std::array<FxSlot, FX_PER_STEP> fx{};
    friend bool operator==(const PhraseStep&, const PhraseStep&) = default;
};

struct ChainRow {
    OptByte phrase;              // absent = the row plays nothing
    std::uint8_t transpose = 0;  // semitones, two's complement
    friend bool operator==(const ChainRow&, const ChainRow&) = default;
};

struct TableRow {
    std::uint8_t transpose = 0;  // "TSP"
    OptByte velocity;            // "VEL"
    std::array<FxSlot, FX_PER_STEP> fx{};
    friend bool operator==(const TableRow&, const TableRow&) = default;
};

using Chain = std::array<ChainRow, CHAIN_ROWS>;
using Phrase = std::array<PhraseStep, PHRASE_STEPS>;
using Table = std::array<TableRow, TABLE_ROWS>;

// Modulator rows: 0 ENV 1, 1 ENV 2, 2 LFO 1, 3 LFO 2. Columns: DEST, AMOUNT, ATK/SHP, DEC/FRQ, REL/TRG.
using ModulatorBytes = std::array<std::array<std::uint8_t, MODULATOR_BYTES>, NUM_MODULATORS>;
inline constexpr ModulatorBytes DEFAULT_MODULATORS = {{
    {0x01, 0xFF, 0x04, 0x40, 0x20},
    {0x02, 0x60, 0x08, 0x38, 0x18},
    {0x03, 0x24, 0x00, 0x18, 0x01},
    {0x02, 0x30, 0x01, 0x10, 0x00},
}};
// ENV 1 of an instrument the editor turns into a sampler (slicing, a microphone take): the amplifier
// at full amount with no attack, so every hit starts on its first sample.
inline constexpr std::array<std::uint8_t, MODULATOR_BYTES> SAMPLER_ENV1 = {0x01, 0xFF, 0x00, 0x80, 0xE4};

struct InstrumentSlot {
    std::uint8_t engine = 0;  // taken modulo 6 (InstrumentEngineKind); the editor stores it reduced
    std::uint8_t transpose = 0;
    std::uint8_t table_tic = 1;  // ticks per table row; the editor never stores 0
    std::uint8_t param_a = 0x01;
    std::uint8_t param_b = 0x80;  // sampler: high nibble = sample slot, low nibble = start position
    std::uint8_t param_c = 0x40;
    std::uint8_t param_d = 0x00;
    std::uint8_t filter_type = 0;  // 0 low-pass, 1 high-pass, 2 band-pass, 3 notch
    std::uint8_t cutoff = 0xE0;
    std::uint8_t resonance = 0x20;
    std::uint8_t amp = 0xC0;  // amplifier drive / monitor level
    std::uint8_t pan = 0x80;  // 0x80 = centre
    std::uint8_t send_chorus = 0x20;
    std::uint8_t send_delay = 0x18;
    std::uint8_t send_reverb = 0x30;
    ModulatorBytes modulators = DEFAULT_MODULATORS;
    friend bool operator==(const InstrumentSlot&, const InstrumentSlot&) = default;
};

// The 15 scalar fields of InstrumentSlot in order (the instrument screen's rows 0-14).
inline constexpr std::size_t INSTRUMENT_SCALAR_FIELDS = 15;
std::uint8_t& instrument_scalar_field(InstrumentSlot& slot, std::size_t index);
std::uint8_t instrument_scalar_field(const InstrumentSlot& slot, std::size_t index);

enum class InstrumentEngineKind : std::uint8_t { Wave = 0, Fm = 1, Macro = 2, Detune = 3, Sampler = 4, MidiOut = 5 };
inline constexpr std::size_t NUM_ENGINES = 6;
constexpr InstrumentEngineKind engine_kind_of(std::uint8_t engine_byte) {
    return static_cast<InstrumentEngineKind>(engine_byte % NUM_ENGINES);
}
inline constexpr std::array<std::string_view, NUM_ENGINES> ENGINE_NAMES = {
    "WAVE", "FM", "MACRO", "DETUNE", "SAMPLER", "MIDI OUT",
};
// Labels of param_a..param_d per engine, as the instrument screen shows them.
inline constexpr std::array<std::array<std::string_view, 4>, NUM_ENGINES> ENGINE_PARAM_LABELS = {{
    {"OSC SHAPE", "PULSE WIDTH", "WAVETABLE SCAN", "HARD SYNC"},
    {"FM ALGORITHM", "OP RATIOS", "FM MOD INDEX", "OP4 FEEDBACK"},
    {"MACRO ALGO", "TIMBRE", "COLOR", "MORPH / DECAY"},
    {"CHORD VOICING", "DETUNE SPREAD", "SUB OSCILLATOR", "STEREO WIDTH"},
    {"PLAY MODE / SLICE", "WAV SLOT / START", "LOOP / SLICE LEN", "PITCH / MIC REC"},
    {"MIDI CHANNEL (1-16)", "PROGRAM CHANGE", "CC LANE A (CC#01 MOD)", "CC LANE B (CC#71 RES)"},
}};
inline constexpr std::array<std::string_view, 4> FILTER_TYPE_NAMES = {"LOWPASS", "HIGHPASS", "BANDPASS", "NOTCH"};
inline constexpr std::array<std::string_view, NUM_MODULATORS> MODULATOR_ROW_NAMES = {
    "ENV 1 (AHD)",
    "ENV 2 (AHD)",
    "LFO 1 (OSC)",
    "LFO 2 (OSC)",
};
inline constexpr std::array<std::string_view, MODULATOR_BYTES> MODULATOR_COLUMN_NAMES = {
    "DEST", "AMOUNT", "ATK/SHP", "DEC/FRQ", "REL/TRG",
};

struct ChannelStrip {
    std::uint8_t volume = 0xD8;  // value/255
    std::uint8_t pan = 0x80;     // 0x80 = centre
    bool mute = false;
    bool solo = false;
    std::uint8_t send_chorus = 0x10;  // the clear gesture sets sends to 0, not to these defaults
    std::uint8_t send_delay = 0x18;
    std::uint8_t send_reverb = 0x24;
    friend bool operator==(const ChannelStrip&, const ChannelStrip&) = default;
};

using TrackFxParams = std::array<std::uint8_t, TRACK_FX_PARAMS>;
inline constexpr TrackFxParams DEFAULT_TRACK_FX_PARAMS = {
    0x80, 0x80, 0x80, 0x60, 0x00, 0xFF, 0xFF, 0xC0, 0xC0, 0x40, 0x30, 0x00,
};
inline constexpr std::array<std::string_view, TRACK_FX_PARAMS> TRACK_FX_LABELS = {
    "EQ LOW SHELF (180Hz)", "EQ MID PEAK GAIN", "EQ HIGH SHELF (3.6kHz)", "EQ MID FREQUENCY",
    "SOFT-CLIP DRIVE",      "BITCRUSH DEPTH",   "SAMPLE-RATE DECIMATE",   "DRIVE / CRUSH MIX",
    "COMP THRESHOLD",       "COMP RATIO",       "COMP RELEASE",           "NOISE GATE FLOOR",
};

struct TrackFxSlot {
    TrackFxParams params = DEFAULT_TRACK_FX_PARAMS;
    friend bool operator==(const TrackFxSlot&, const TrackFxSlot&) = default;
};

using GlobalFxBytes = std::array<std::uint8_t, GLOBAL_FX_PARAMS>;
inline constexpr GlobalFxBytes DEFAULT_GLOBAL_FX = {
    0x28, 0x60, 0x30, 0x40, 0x58, 0x38, 0x90, 0x70, 0x40, 0xE0, 0xD0, 0xFF,
};
inline constexpr std::array<std::string_view, GLOBAL_FX_PARAMS> GLOBAL_FX_LABELS = {
    "CHORUS LFO RATE",   "CHORUS DEPTH",      "CHORUS RETURN MIX",     "PING-PONG DELAY TIME",
    "DELAY FEEDBACK",    "DELAY RETURN MIX",  "REVERB ROOM DECAY",     "REVERB HF DAMPING",
    "REVERB RETURN MIX", "MASTER BUS VOLUME", "MASTER LIMITER THRESH", "MASTER LIMITER CEILING",
};

using Rgb = std::array<std::uint8_t, 3>;
inline constexpr std::array<Rgb, THEME_COLOURS> DEFAULT_THEME_RGB = {{
    {0x10, 0x10, 0x12},
    {0x1C, 0x1C, 0x20},
    {0x26, 0x26, 0x2C},
    {0xE2, 0xEA, 0xF5},
    {0x64, 0x76, 0x8E},
    {0x38, 0xE5, 0xFF},
    {0xFF, 0xB8, 0x4D},
    {0x50, 0xEB, 0x96},
}};
inline constexpr std::array<std::string_view, THEME_COLOURS> THEME_COLOUR_NAMES = {
    "BACKGROUND", "PANEL / BAR",   "BEAT HIGHLIGHT", "TEXT PRIMARY",
    "TEXT MUTED", "CURSOR / CYAN", "ACCENT AMBER",   "SCOPE / METER",
};

struct ThemePalette {
    std::array<Rgb, THEME_COLOURS> rgb = DEFAULT_THEME_RGB;
    friend bool operator==(const ThemePalette&, const ThemePalette&) = default;
};

using ProjectParams = std::array<std::uint8_t, PROJECT_PARAMS>;
inline constexpr ProjectParams DEFAULT_PROJECT_PARAMS = {0x80, 0, 6, 6, 0, 0, 1, 1};
inline constexpr std::array<std::string_view, PROJECT_PARAMS> PROJECT_PARAM_LABELS = {
    "TEMPO INTEGER (BPM)", "TEMPO FRACTION (.0-.9)", "GROOVE EVEN STEP TICKS", "GROOVE ODD STEP TICKS",
    "MASTER TRANSPOSE",    "RECORD QUANTIZE",        "AUDIO BUFFER TARGET",    "USB MIDI INPUT CHANNEL",
};
inline constexpr std::array<std::string_view, 4> AUDIO_BUFFER_TARGET_NAMES = {
    "128 FRAMES",
    "256 FRAMES",
    "512 FRAMES",
    "1024 FRAMES",
};
inline constexpr float DEFAULT_BPM = 128.0f;
inline constexpr float MIN_BPM = 30.0f;
inline constexpr float MAX_BPM = 255.9f;
// bpm = max(byte0, 30) + (byte1 mod 10) x 0.1, as a 32-bit float.
float bpm_from_tempo_bytes(std::uint8_t integer_part, std::uint8_t fraction_part);

enum class ScreenId : std::uint8_t {
    Mapping = 0,
    Project = 1,
    Theme = 2,
    Mixer = 3,
    Song = 4,
    Chain = 5,
    Phrase = 6,
    Instrument = 7,
    Table = 8,
    TrackFx = 9,
    GlobalFx = 10,
    Modulators = 11,
};
inline constexpr std::size_t NUM_SCREENS = 12;
// Names used in the boot state file, indexed by ScreenId value.
inline constexpr std::array<std::string_view, NUM_SCREENS> SCREEN_NAMES = {
    "Mapping", "Project",    "Theme", "Mixer",   "Song",     "Chain",
    "Phrase",  "Instrument", "Table", "TrackFx", "GlobalFx", "Modulators",
};
// Header badge texts, indexed by ScreenId value.
inline constexpr std::array<std::string_view, NUM_SCREENS> SCREEN_HEADERS = {
    "MAPPING", "PROJECT", "THEME", "MIXER",    "SONG",      "CHAIN",
    "PHRASE",  "INST",    "TABLE", "TRACK FX", "GLOBAL FX", "MODULATORS",
};
constexpr std::string_view screen_name(ScreenId screen) { return SCREEN_NAMES[static_cast<std::size_t>(screen)]; }
constexpr std::string_view screen_header(ScreenId screen) { return SCREEN_HEADERS[static_cast<std::size_t>(screen)]; }

enum class Direction : std::uint8_t { Up = 0, Down = 1, Left = 2, Right = 3 };

}  // namespace quillmoth::state
