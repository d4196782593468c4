// The instrument screen: the parameter list named for the engine, and the waveform or MIDI monitor panel.
#include "sampler/sample_slot_data.hpp"
#include "state/screen_table.hpp"
#include "ui/param_list_screen.hpp"
#include "ui/screen_panel.hpp"
#include "ui/small_text.hpp"
#include "ui/sound_screens.hpp"
#include "ui/ui_colours.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::ui {

namespace {

using state::InstrumentEngineKind;

// Picked by the byte modulo the table's size, so each byte has a name and the list repeats: 0B is
// 11, 11 % 6 is 5, shown as "0B (WT SCAN)". MACRO_NAMES wraps the same way.
constexpr std::array<std::string_view, 6> WAVE_NAMES = {"PULSE", "SAW", "SQUARE", "TRIANGLE", "NOISE", "WT SCAN"};
// Indexed with the byte's low three bits, like the other eight-entry tables here. The mask is
// written as 7 at the point of use, so a table with fewer entries would be read past its end, and
// entries beyond eight would not be reached.
constexpr std::array<std::string_view, 8> FM_ALGORITHM_NAMES = {
    "4>3>2>1 STACK",    "(3+4)>2>1 BRANCH", "(4>3>1)+(2>1)",  "(4>3)+(2>1) DUAL",
    "4>(1+2+3) COMMON", "(4>3)+1+2 ORGAN",  "(4>3)+2+1 HARM", "1+2+3+4 ADDITIVE",
};
constexpr std::array<std::string_view, 8> FM_RATIO_SET_NAMES = {
    "1:2:3:4 HARM",  "1:1:2:4 EP",     "1:0.5:1.5:3 SUB", "1:1.4:2.8:5.6 BELL",
    "1:3:5:7 WOODY", "1:2:4:8 OCTAVE", "1:1.5:2:3 BRASS", "1:3.5:5.5:8.5 METAL",
};
constexpr std::array<std::string_view, 6> MACRO_NAMES = {
    "RESO FOLD", "VOWEL FORMANT", "2-OP FM PLUCK", "RING SWARM", "CHORD ORGAN", "PLUCK STRING",
};
constexpr std::array<std::string_view, 8> CHORD_VOICING_NAMES = {
    "UNISON 6V", "OCTAVE & 5TH", "MINOR TRIAD", "MAJOR TRIAD", "MINOR 7TH", "MAJOR 7TH", "MINOR 9TH", "SUS4 / FIFTHS",
};
// The last four entries are the slicing modes. Their order must agree with SLICES_OF_SLICE_MODES,
// because the row's text comes from this table while the panel's markers come from that one.
constexpr std::array<std::string_view, 8> PLAY_MODE_NAMES = {
    "FWD ONE-SHOT",  "FWD LOOP",      "REV ONE-SHOT",     "PING-PONG LOOP",
    "SLICE 4 (FWD)", "SLICE 8 (FWD)", "SLICE 16 (BREAK)", "SLICE 16 (LOOP)",
};
// Markers between the slices of play modes 4-7.
constexpr std::array<std::size_t, 4> SLICES_OF_SLICE_MODES = {4, 8, 16, 16};
// Subtracted from the play mode to index SLICES_OF_SLICE_MODES, so a mode must be at least this
// before the lookup: mode 6 reads entry 2, which is 16 slices.
constexpr std::size_t FIRST_SLICE_MODE = 4;

// Rows by their instrument field (the screen table's rows are the fields in order).
constexpr std::size_t ENGINE_ROW = 0;
constexpr std::size_t FIRST_ENGINE_PARAM_ROW = 3;
constexpr std::size_t SAMPLE_SLOT_ROW = 4;  // the sampler's B: the slot in its high four bits, the start in its low
constexpr std::size_t FILTER_MODE_ROW = 7;
constexpr std::size_t CUTOFF_ROW = 8;
constexpr std::size_t PAN_ROW = 11;
// On the MIDI-out engine the cutoff and pan bytes drive two of its four controller lanes.
constexpr std::string_view MIDI_CUTOFF_LANE_LABEL = "CC LANE C (CC#74 CUT)";
constexpr std::string_view MIDI_PAN_LANE_LABEL = "CC LANE D (CC#10 PAN)";

constexpr float LIST_RATIO_WITH_PANEL = 0.56f;
// The panel starts at this share of the body's width: 575 from the left edge of a body 1000 wide.
// Change it together with LIST_RATIO_WITH_PANEL, which is handed to the list when a panel stands
// beside it.
constexpr float PANEL_LEFT_SHARE = 0.575f;
constexpr float PANEL_MIN_WIDTH = 180.0f;
constexpr float PANEL_RADIUS = 3.0f;
constexpr float PANEL_BORDER = 1.5f;
constexpr float CAPTION_FONT = 11.0f;
constexpr float STATUS_FONT = 10.0f;
constexpr float MONITOR_FONT = 10.5f;
constexpr float WAVE_BAR_SHARE = 0.46f;  // of the wave area's height, above and below the middle
constexpr float SLICE_MARKER_FADE = 0.45f;
// Five lines starting at 86 and 14 apart put the last one at 142, above the inbound heading at
// 162. Raising this count or LOG_LINE_STEP means moving the fixed offsets in
// draw_midi_monitor_panel.
constexpr std::size_t OUTBOUND_LINES = 5;
constexpr std::size_t INBOUND_LINES = 4;
constexpr float LOG_LINE_STEP = 14.0f;

SmallText hex(std::uint8_t value) { return small_text("%02X", static_cast<unsigned>(value)); }

// "{:02X} ({})": the byte and the name its list gives it.
SmallText hex_and_name(std::uint8_t value, std::string_view name) {
    // The name is passed with its length because a string_view need not end in a null character.
    return small_text("%02X (%.*s)", static_cast<unsigned>(value), static_cast<int>(name.size()), name.data());
}

// The value goes in twice, so the format must have exactly two unsigned conversions, the hex one
// first. The top bit is dropped before printing: 85 with the VAL format reads "05 (VAL 005)".
SmallText midi_value(std::uint8_t value, const char* format) {
    const unsigned v = value & 0x7Fu;
    return small_text(format, v, v);
}

// The kind's numeric value is the index, so ENGINE_NAMES must follow the order of the enumeration.
std::string_view engine_name(const state::InstrumentSlot& slot) {
    return state::ENGINE_NAMES[static_cast<std::size_t>(state::engine_kind_of(slot.engine))];
}

// The high four bits give 0 to 15, so the model needs sixteen slots for the lookup to stay in
// range; 3C picks slot 3. The result refers into the model and is not a copy.
const sampler::SampleSlotData& sample_slot_of(const state::TrackerModel& model, const state::InstrumentSlot& slot) {
    return model.sample_slots[slot.param_b >> 4];
}

// Both operands are converted first so that the division keeps its fraction. An empty slot gives 0
// seconds.
double sample_seconds(const sampler::SampleSlotData& slot) {
    return static_cast<double>(slot.samples.size()) / static_cast<double>(sampler::SAMPLE_RATE_HZ);
}

// The texts of the fifteen rows. The sampler's slot row carries the sample's name, so it is kept whole in a
// LineText of its own; every other value fits a SmallText.
struct InstrumentRows {
    std::array<std::string_view, state::INSTRUMENT_SCALAR_FIELDS> labels{};
    // The entry of the sampler's slot row stays empty, as that row's text is in sample_value.
    std::array<SmallText, state::INSTRUMENT_SCALAR_FIELDS> short_values{};
    LineText sample_value;
    // What the list draws. These are views of the texts held above, so the struct must outlive the
    // drawing, and the views in a copy would still point at the original's texts.
    std::array<std::string_view, state::INSTRUMENT_SCALAR_FIELDS> values{};
};

// The value of engine parameter `index` (0-3: A-D), but for the sampler's sample slot (see fill_rows).
SmallText engine_param_value(const state::TrackerModel& model, const state::InstrumentSlot& slot, std::size_t index) {
    // Parameters are read by field number, so A to D are fields 3 to 6. This holds only while the
    // rows and the instrument's scalar fields share one order.
    const std::uint8_t b = state::instrument_scalar_field(slot, FIRST_ENGINE_PARAM_ROW + index);
    switch (state::engine_kind_of(slot.engine)) {
        case InstrumentEngineKind::Wave:
            return index == 0 ? hex_and_name(b, WAVE_NAMES[b % WAVE_NAMES.size()]) : hex(b);
        case InstrumentEngineKind::Fm:
            return index == 0   ? hex_and_name(b, FM_ALGORITHM_NAMES[b & 7])
                   : index == 1 ? hex_and_name(b, FM_RATIO_SET_NAMES[b & 7])
                                : hex(b);
        case InstrumentEngineKind::Macro:
            return index == 0 ? hex_and_name(b, MACRO_NAMES[b % MACRO_NAMES.size()]) : hex(b);
        case InstrumentEngineKind::Detune: return index == 0 ? hex_and_name(b, CHORD_VOICING_NAMES[b & 7]) : hex(b);
        case InstrumentEngineKind::Sampler:
            switch (index) {
                case 0: return hex_and_name(b, PLAY_MODE_NAMES[b & 7]);
                // The name here follows the microphone and not the byte: the hex digits still show
                // the stored value, while the word changes as soon as recording starts or stops.
                case 3: return hex_and_name(b, model.mic.recording() ? "REC ACTIVE" : "STANDBY");
                default: return hex(b);
            }
        case InstrumentEngineKind::MidiOut:
            // The channel, program and lanes use only the bits MIDI carries, and show just those.
            switch (index) {
                // Channels are stored from 0 but named from 1, and the high four bits are not
                // shown: 1F reads "0F (CH 16)".
                case 0: {
                    const unsigned channel = b & 0x0Fu;
                    return small_text("%02X (CH %02u)", channel, channel + 1);
                }
                // Unlike the channel, the patch number is shown as stored, counting from 0: byte
                // 00 reads "00 (PATCH 000)".
                case 1: return midi_value(b, "%02X (PATCH %03u)");
                default: return midi_value(b, "%02X (VAL %03u)");
            }
    }
    // Each case above returns, so this serves only a kind that has no case of its own, which then
    // shows plain hex.
    return hex(b);
}

// Fills each row's label and value in one pass, with the first matching branch deciding the value.
// The order of the tests matters: the sampler's slot row is also an engine parameter row, so it
// has to be caught before the general parameter branch, which would show only its hex byte.
void fill_rows(const state::TrackerModel& model, const state::InstrumentSlot& slot, InstrumentRows& rows) {
    constexpr const state::ScreenTable& table = state::INSTRUMENT_SCREEN;
    const InstrumentEngineKind engine = state::engine_kind_of(slot.engine);
    const auto& param_labels = state::ENGINE_PARAM_LABELS[static_cast<std::size_t>(engine)];
    for (std::size_t row = 0; row < table.rows.count; ++row) {
        // Rows in this range take their label from the engine's own list and the others from the
        // screen table, so changing the engine renames just these rows.
        const bool engine_param = row >= FIRST_ENGINE_PARAM_ROW && row < FIRST_ENGINE_PARAM_ROW + param_labels.size();
        rows.labels[row] = engine_param ? param_labels[row - FIRST_ENGINE_PARAM_ROW] : table.row_titles[row];
        const std::uint8_t b = state::instrument_scalar_field(slot, row);
        if (row == ENGINE_ROW) {
            rows.short_values[row] = SmallText(engine_name(slot));
        } else if (engine == InstrumentEngineKind::Sampler && row == SAMPLE_SLOT_ROW) {
            const sampler::SampleSlotData& sample = sample_slot_of(model, slot);
            rows.sample_value =
                line_text("%02X (S%02X:%.*s +%X)", static_cast<unsigned>(b), static_cast<unsigned>(b >> 4),
                          static_cast<int>(sample.name.size()), sample.name.data(), static_cast<unsigned>(b & 15));
            // This row sets its view itself and then skips the end of the loop, which would
            // otherwise replace it with the row's empty short text.
            rows.values[row] = rows.sample_value;
            continue;
        } else if (engine_param) {
            rows.short_values[row] = engine_param_value(model, slot, row - FIRST_ENGINE_PARAM_ROW);
        } else if (row == FILTER_MODE_ROW) {
            rows.short_values[row] = hex_and_name(b, state::FILTER_TYPE_NAMES[b & 3]);
        } else {
            rows.short_values[row] = hex(b);
        }
        // Taken only after the short text has its final content, since the view refers to that
        // text.
        rows.values[row] = rows.short_values[row];
    }
    // Done after the loop because the loop has already written the table's titles to these two
    // rows. Only the labels change; the values stay the full hex bytes.
    if (engine == InstrumentEngineKind::MidiOut) {
        rows.labels[CUTOFF_ROW] = MIDI_CUTOFF_LANE_LABEL;
        rows.labels[PAN_ROW] = MIDI_PAN_LANE_LABEL;
    }
}

// The panel beside the list; `height` depends on what it shows.
Rect side_panel(const Rect& body, float height) {
    // The panel keeps 12 units free at the right of the body unless that would make it narrower
    // than the minimum. With the body from 0 to 1000, left is 575 and the width 413; a body 400
    // wide would leave 158, so 180 is used.
    const float left = body.left + PANEL_LEFT_SHARE * body.width();
    const float width = std::max(body.right - 12.0f - left, PANEL_MIN_WIDTH);
    return Rect::from_size(left, body.top + title_bar_height(body) + 8.0f, width, height);
}

// Shows either the running take or the stored sample, with the recording flag choosing the
// caption, the colours and the peaks together. The caller comes here for the sampler engine or for
// any engine while recording, so when nothing is being recorded the instrument is known to be a
// sampler.
void draw_waveform_panel(Painter& painter, const Rect& body, const state::TrackerModel& model,
                         const state::InstrumentSlot& slot, const UiColours& colours) {
    const sampler::MicCaptureManager& mic = model.mic;
    const bool recording = mic.recording();
    const sampler::SampleSlotData& sample = sample_slot_of(model, slot);
    const Rect panel = side_panel(body, std::clamp(0.28f * body.height(), 110.0f, 190.0f));
    const Rgba ink = recording ? colours.accent : colours.scope;
    const Rgba frame = recording ? colours.accent : colours.cursor;
    painter.rounded_rect(panel, PANEL_RADIUS, colours.background, PANEL_BORDER, frame);
    // Set after the frame so that the border is drawn without this clip, while long captions and
    // the waveform are kept inside the panel. It has to be a named object: a temporary would end
    // at this statement.
    ClipScope clip(painter, panel);

    const Point caption_at{panel.left + 8.0f, panel.top + 11.0f};
    if (recording) {
        const std::string& device = mic.device_name();
        const float level = mic.level() * 255.0f;
        // The level is limited before the cast, because converting a negative or too large float
        // to unsigned is undefined. The comparison also sends a NaN to 0. A level of 0.5 becomes
        // 127.5 and prints as 7F.
        const auto peak = level > 0.0f ? static_cast<unsigned>(std::min(level, 255.0f)) : 0u;
        painter.text(caption_at, TextAnchor::LeftCenter,
                     line_text("LIVE MIC CAPTURE [%.*s] (%.2fs) | PEAK %02X", static_cast<int>(device.size()),
                               device.data(), mic.take_seconds(), peak),
                     CAPTION_FONT, frame);
    } else {
        painter.text(caption_at, TextAnchor::LeftCenter,
                     line_text("WAV %02X: %.*s (%.2fs @ 48kHz)", static_cast<unsigned>(slot.param_b >> 4),
                               static_cast<int>(sample.name.size()), sample.name.data(), sample_seconds(sample)),
                     CAPTION_FONT, frame);
    }

    // Leaves 22 units at the top for the caption and 20 at the bottom for the status line, so a
    // panel 140 high has a wave area 98 high.
    const Rect wave{panel.left + 8.0f, panel.top + 22.0f, panel.right - 8.0f, panel.bottom - 20.0f};
    const float middle = wave.center().y;
    painter.line({wave.left, middle}, {wave.right, middle}, 1.0f, colours.soft_highlight);
    // While recording the view follows the take as it grows; until the first sample arrives it keeps
    // showing the slot, so the panel never goes blank between pressing record and hearing anything.
    const std::span<const float> take = mic.take();
    // While recording, the peaks are worked out afresh from the whole take on each draw; otherwise
    // the ones stored with the slot are used.
    const sampler::WaveformPeaks peaks =
        recording && !take.empty() ? sampler::compute_waveform_peaks(take) : sample.peaks;
    const float bin_width = wave.width() / static_cast<float>(peaks.size());
    // Three quarters of a bin leaves a gap between bars, but very narrow bins still get a visible
    // line: a bin 4 wide has a bar of 3, and a bin 1 wide has one of 1.2, which overlaps its
    // neighbours.
    const float bar_width = std::max(0.75f * bin_width, 1.2f);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const float x = wave.left + (static_cast<float>(i) + 0.5f) * bin_width;
        // Silence still draws a stub of one unit each way. A peak of 1.0 reaches 0.46 of the
        // height above and below the middle, 92% in all.
        const float half = std::max(peaks[i] * wave.height() * WAVE_BAR_SHARE, 1.0f);
        painter.line({x, middle - half}, {x, middle + half}, bar_width, ink);
    }

    const std::size_t play_mode = slot.param_a & 7u;
    // The markers belong to the slot's sample, not to a take. The recording test also keeps other
    // engines out, whose A parameter is not a play mode.
    if (!recording && play_mode >= FIRST_SLICE_MODE) {
        const std::size_t slices = SLICES_OF_SLICE_MODES[play_mode - FIRST_SLICE_MODE];
        const Rgba marker = fade(colours.accent, SLICE_MARKER_FADE);
        // Starts at 1 because only the inner borders are marked: four slices give three lines, at
        // a quarter, a half and three quarters of the width.
        for (std::size_t k = 1; k < slices; ++k) {
            const float x = wave.left + static_cast<float>(k) / static_cast<float>(slices) * wave.width();
            painter.line({x, wave.top}, {x, wave.bottom}, 1.0f, marker);
        }
    }

    painter.text({panel.left + 8.0f, panel.bottom - 9.0f}, TextAnchor::LeftCenter, model.sample_status, STATUS_FONT,
                 colours.text_primary);
}

// The connected port's name; without a connection, the router's status says what it does instead
// ("USB STANDBY ([M] SIMULATE)", "INTERNAL MONITOR (NO EXT PORT)").
std::string_view port_name(const std::optional<std::size_t>& port, const std::vector<std::string>& names,
                           const std::string& status) {
    // An index beyond the list or a blank name falls back to the status. The result borrows from
    // the names or the status, so both must outlive its use.
    if (port && *port < names.size() && !names[*port].empty()) {
        return names[*port];
    }
    return status;
}

// The newest `count` lines of a log kept oldest first, newest at the top; the idle line when it is empty.
void draw_log(Painter& painter, Point first, const std::deque<std::string>& log, std::size_t count,
              std::string_view idle, const UiColours& colours) {
    if (log.empty()) {
        painter.text(first, TextAnchor::LeftCenter, idle, MONITOR_FONT, colours.text_muted);
        return;
    }
    // Limiting the count to the log's size keeps the index below from wrapping under zero. With
    // seven entries and a count of five, entries 6 down to 2 are drawn.
    const std::size_t shown = std::min(count, log.size());
    for (std::size_t k = 0; k < shown; ++k) {
        painter.text({first.x, first.y + LOG_LINE_STEP * static_cast<float>(k)}, TextAnchor::LeftCenter,
                     log[log.size() - 1 - k], MONITOR_FONT, colours.text_primary);
    }
}

void draw_midi_monitor_panel(Painter& painter, const Rect& body, const state::TrackerModel& model,
                             const UiColours& colours) {
    const midi::MidiIoRouter& midi = model.midi;
    const Rect panel = side_panel(body, std::clamp(0.62f * body.height(), 180.0f, 320.0f));
    painter.rounded_rect(panel, PANEL_RADIUS, colours.background, PANEL_BORDER, colours.cursor);
    ClipScope clip(painter, panel);
    const float heading_x = panel.left + 10.0f;
    const float line_x = panel.left + 14.0f;
    const float y = panel.top;

    // The layer's short name in capitals ("ALSA", "JACK"); without a layer the monitor only logs.
    const std::string layer = midi.port_layer_name();
    char layer_caps[16] = {};
    const std::string_view layer_name = layer.empty() ? std::string_view("VIRTUAL") : std::string_view(layer);
    // A name may fill the whole buffer and leave no room for a null character, so the buffer is
    // printed with this length and never as a plain C string.
    const std::size_t layer_length = std::min(layer_name.size(), sizeof layer_caps);
    // Only the letters a to z are changed, by plain arithmetic, so the result does not depend on
    // the locale.
    std::transform(layer_name.begin(), layer_name.begin() + static_cast<std::ptrdiff_t>(layer_length), layer_caps,
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    painter.text(
        {heading_x, y + 13.0f}, TextAnchor::LeftCenter,
        small_text("USB MIDI I/O MONITOR (%.*s HOT-PLUG + 24-PPQN CLOCK)", static_cast<int>(layer_length), layer_caps),
        CAPTION_FONT, colours.cursor);

    const std::string_view in_name = port_name(midi.in_port(), midi.in_port_names(), midi.in_status());
    const std::string_view out_name = port_name(midi.out_port(), midi.out_port_names(), midi.out_status());
    painter.text({heading_x, y + 30.0f}, TextAnchor::LeftCenter,
                 line_text("IN  PORT: %.*s", static_cast<int>(in_name.size()), in_name.data()), MONITOR_FONT,
                 colours.scope);
    painter.text({heading_x, y + 45.0f}, TextAnchor::LeftCenter,
                 line_text("OUT PORT: %.*s | 24-PPQN TICKS: %llu", static_cast<int>(out_name.size()), out_name.data(),
                           static_cast<unsigned long long>(midi.clock_count())),
                 MONITOR_FONT, colours.accent);
    painter.line({panel.left + 8.0f, y + 58.0f}, {panel.right - 8.0f, y + 58.0f}, 1.0f, colours.soft_highlight);

    painter.text({heading_x, y + 70.0f}, TextAnchor::LeftCenter,
                 "OUTBOUND MIDI STREAM (NOTES / PROG / 4x CC):", MONITOR_FONT, colours.cursor);
    draw_log(painter, {line_x, y + 86.0f}, midi.out_log(), OUTBOUND_LINES, "-- MIDI OUT TRANSMIT READY --", colours);
    painter.text({heading_x, y + 162.0f}, TextAnchor::LeftCenter, "INBOUND USB MIDI CONTROLLER:", MONITOR_FONT,
                 colours.scope);
    draw_log(painter, {line_x, y + 178.0f}, midi.in_log(), INBOUND_LINES, "-- USB MIDI INPUT READY --", colours);
}

}  // namespace

// Recording takes precedence over the engine: any instrument then gets the waveform panel, and a
// MIDI-out instrument gives up its monitor until the recording ends. At most one panel is drawn,
// after the list, and other engines leave the list the full ratio of 1.0.
void draw_instrument_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    constexpr const state::ScreenTable& table = state::INSTRUMENT_SCREEN;
    const state::InstrumentSlot& slot = model.instruments[model.active_instrument];
    const InstrumentEngineKind engine = state::engine_kind_of(slot.engine);
    const bool recording = model.mic.recording();
    const bool waveform = engine == InstrumentEngineKind::Sampler || recording;
    const bool monitor = engine == InstrumentEngineKind::MidiOut && !recording;

    // Kept in this function because the list is given views into it.
    InstrumentRows rows;
    fill_rows(model, slot, rows);
    const std::string_view name = engine_name(slot);
    // The table's title is the printf form, so it must take an unsigned number and then a "%.*s",
    // in the order of these arguments.
    const auto title = small_text(table.title, static_cast<unsigned>(model.active_instrument),
                                  static_cast<int>(name.size()), name.data());
    draw_param_list_screen(painter, body, title, rows.labels, rows.values, state::cursor_row(model, table), model,
                           waveform || monitor ? LIST_RATIO_WITH_PANEL : 1.0f, std::nullopt, clock);

    const UiColours colours = UiColours::from_palette(model.theme);
    if (waveform) {
        draw_waveform_panel(painter, body, model, slot, colours);
    } else if (monitor) {
        draw_midi_monitor_panel(painter, body, model, colours);
    }
}

}  // namespace quillmoth::ui
