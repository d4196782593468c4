// The instrument, modulators, mixer, track FX and global FX screens: their texts, colours and places for
// chosen models, with the microphone and the MIDI router driven through their fakes.
#include "ui/sound_screens.hpp"
#include "ui/tracker_ui.hpp"

#include "midi/midi_packet.hpp"
#include "ring/spsc_ring.hpp"
#include "support/allocation_counter.hpp"
#include "support/default_theme_colours.hpp"
#include "support/discarding_painter.hpp"
#include "support/fake_audio_input.hpp"
#include "support/fake_midi_port_layer.hpp"
#include "support/paint_queries.hpp"
#include "support/recording_painter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace quillmoth::ui {
namespace {

using state::InstrumentEngineKind;
using test::near;
namespace theme = test::theme;

// Draws each sound screen from a freshly prepared model into a recording painter, then looks up
// the recorded texts, lines and fills by place, colour or content. Most tests share one body of
// 1000 by 600, so the expected coordinates are worked out by hand from that size and kept as
// constants next to the helpers that turn a row or a strip into a rectangle. Two rigs stand in for
// the devices by giving the model a fake microphone or fake MIDI ports, and must be fed before
// drawing. The last tests go through the whole UI, one for placement and one for heap allocations.
constexpr Rect BODY{0, 0, 1000, 600};
// Every list screen in BODY: title bar clamp(48, 26, 44) = 44, rows from 48.
constexpr float LIST_TOP = 48.0f;
// The instrument's fifteen rows: 552 / 15 = 36.8 high.
constexpr float INST_ROW_H = 36.8f;
// Ratio 1: values from 0.40 x 1000, 560 wide. Ratio 0.56: K = 560, values from 0.43 K, 0.55 K wide.
struct ValueColumn {
    // The left edge of the values is also the right edge of the labels, so one pair of numbers
    // describes both columns of a list.
    float left, right;
};
constexpr ValueColumn WIDE{400, 960};
// With a panel beside it the list has K = 560 points: 0.43 x 560 = 240.8, and 240.8 + 0.55 x 560 =
// 548.8.
constexpr ValueColumn NARROW{240.8f, 548.8f};

// Row 0 starts directly below the title bar and its gap, and rows follow without space between
// them. With rows of 36.8, row 2 runs from 48 + 73.6 = 121.6 to 158.4. The four numbers of a Rect
// are left, top, right, bottom, not a position and a size.
Rect list_row(std::size_t row, float row_height, float left, float right) {
    const float top = LIST_TOP + row_height * static_cast<float>(row);
    return {left, top, right, top + row_height};
}
// The default row height fits only the fifteen rows of the instrument list. The FX tests, whose
// lists have twelve rows, must pass their own height or they would look in the wrong row.
TextCall label_of(const RecordingPainter& painter, std::size_t row, const ValueColumn& column,
                  float row_height = INST_ROW_H) {
    return test::only_text_in(painter, list_row(row, row_height, 0, column.left));
}
TextCall value_of(const RecordingPainter& painter, std::size_t row, const ValueColumn& column,
                  float row_height = INST_ROW_H) {
    return test::only_text_in(painter, list_row(row, row_height, column.left, column.right));
}

// Returns a reference, so the tests use it both to prepare and to read the slot. It follows
// active_instrument at the moment of the call, so a test that changes the index has to do so
// before it writes through this helper.
state::InstrumentSlot& active(state::TrackerModel& model) { return model.instruments[model.active_instrument]; }

// A text belongs to the area when its anchor point lies inside, however far its glyphs reach.
// Matches keep the order in which they were drawn, which the log checks rely on.
std::vector<TextCall> texts_in(const RecordingPainter& painter, const Rect& area) {
    std::vector<TextCall> out;
    for (const auto& t : painter.calls_of<TextCall>()) {
        if (area.contains(t.at)) {
            out.push_back(t);
        }
    }
    return out;
}

// Colour alone picks the lines, so this works where a colour has one job in the drawing, such as
// the soft centre line of the waveform or the rule in the MIDI monitor.
std::vector<LineCall> lines_coloured(const RecordingPainter& painter, Rgba colour) {
    std::vector<LineCall> out;
    for (const auto& line : painter.calls_of<LineCall>()) {
        if (line.colour == colour) {
            out.push_back(line);
        }
    }
    return out;
}

// ---- Instrument list ----

TEST(InstrumentScreen, RowLabelsAndTitleFollowTheEngine) {
    // Engine 9 expects the same texts as engine 3, so a number past the known engines must still
    // yield a complete screen. The 2A in the titles is the slot index in hexadecimal, chosen to
    // contain a letter.
    const struct {
        std::uint8_t engine;
        const char* title;
        std::array<const char*, 4> params;
    } cases[] = {
        {0, "INSTRUMENT 2A [WAVE]", {"OSC SHAPE", "PULSE WIDTH", "WAVETABLE SCAN", "HARD SYNC"}},
        {1, "INSTRUMENT 2A [FM]", {"FM ALGORITHM", "OP RATIOS", "FM MOD INDEX", "OP4 FEEDBACK"}},
        {2, "INSTRUMENT 2A [MACRO]", {"MACRO ALGO", "TIMBRE", "COLOR", "MORPH / DECAY"}},
        {3, "INSTRUMENT 2A [DETUNE]", {"CHORD VOICING", "DETUNE SPREAD", "SUB OSCILLATOR", "STEREO WIDTH"}},
        {9, "INSTRUMENT 2A [DETUNE]", {"CHORD VOICING", "DETUNE SPREAD", "SUB OSCILLATOR", "STEREO WIDTH"}},
        {4,
         "INSTRUMENT 2A [SAMPLER]",
         {"PLAY MODE / SLICE", "WAV SLOT / START", "LOOP / SLICE LEN", "PITCH / MIC REC"}},
        {5,
         "INSTRUMENT 2A [MIDI OUT]",
         {"MIDI CHANNEL (1-16)", "PROGRAM CHANGE", "CC LANE A (CC#01 MOD)", "CC LANE B (CC#71 RES)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        state::TrackerModel model;
        // The index is set before active() is used, because active() would otherwise change slot 0
        // while the screen shows slot 2A.
        model.active_instrument = 0x2A;
        active(model).engine = c.engine;
        RecordingPainter painter;
        draw_instrument_screen(painter, BODY, model);

        const auto title = *painter.find_text(c.title);
        EXPECT_TRUE(near(title.at, {14, 22}));
        EXPECT_EQ(title.colour, theme::CURSOR);
        const bool midi_out = c.engine == 5;
        // The sampler and MIDI out have a panel at their side, which squeezes the list into the
        // narrow columns. Looking in the wide ones would miss the labels' true boundaries.
        const bool narrow = c.engine == 4 || midi_out;
        const ValueColumn& column = narrow ? NARROW : WIDE;
        // Four labels depend on the engine's parameters, and MIDI out also renames the cutoff and
        // pan rows, since it uses those two bytes as controller lanes. The other labels are the
        // same for each engine.
        std::array<std::string, 15> labels = {
            "ENGINE TYPE",      "TRANSPOSE",           "TABLE TIC",
            c.params[0],        c.params[1],           c.params[2],
            c.params[3],        "FILTER MODE",         midi_out ? "CC LANE C (CC#74 CUT)" : "FILTER CUTOFF",
            "FILTER RESONANCE", "AMP DRIVE / MONITOR", midi_out ? "CC LANE D (CC#10 PAN)" : "STEREO PAN",
            "SEND CHORUS",      "SEND DELAY",          "SEND REVERB"};
        for (std::size_t row = 0; row < labels.size(); ++row) {
            const auto label = label_of(painter, row, column);
            EXPECT_EQ(label.text, labels[row]) << row;
            // Only the vertical centre of the row is used here, so the zero width of the rectangle
            // does no harm.
            EXPECT_TRUE(near(label.at, {16, list_row(row, INST_ROW_H, 0, 0).center().y})) << row;
            EXPECT_EQ(label.colour, row == 0 ? theme::CURSOR : theme::TEXT) << row;
        }
        // The engine name is cut out of the title: "INSTRUMENT 2A [" has 15 characters and the
        // closing bracket is one more. For WAVE the title has 20 characters, and 20 - 16 leaves
        // the 4 of the name. A change to the title's prefix has to change both numbers.
        const std::string engine_name = std::string(c.title).substr(15, std::string(c.title).size() - 16);
        EXPECT_EQ(value_of(painter, 0, column).text, engine_name);
        EXPECT_EQ(value_of(painter, 0, column).colour, theme::BACKGROUND);  // the cursor cell
    }
}

// Every entry of every name list, reached through a byte above the list's length: the lists of six go by
// the byte modulo 6, the lists of eight by its low three bits, the filter modes by its low two.
TEST(InstrumentScreen, EveryNameListEntryThroughItsModuloOrMask) {
    // The row says which byte of the slot selects the name: 3 is the first engine parameter, 4 the
    // second and 7 the filter mode. The length of names is also the divisor in the loop below, so
    // each list has to be complete and in order.
    const struct {
        const char* list;
        std::uint8_t engine;
        std::size_t row;
        std::vector<const char*> names;
    } lists[] = {
        {"wave", 0, 3, {"PULSE", "SAW", "SQUARE", "TRIANGLE", "NOISE", "WT SCAN"}},
        {"FM algorithm",
         1,
         3,
         {"4>3>2>1 STACK", "(3+4)>2>1 BRANCH", "(4>3>1)+(2>1)", "(4>3)+(2>1) DUAL", "4>(1+2+3) COMMON",
          "(4>3)+1+2 ORGAN", "(4>3)+2+1 HARM", "1+2+3+4 ADDITIVE"}},
        {"FM ratios",
         1,
         4,
         {"1:2:3:4 HARM", "1:1:2:4 EP", "1:0.5:1.5:3 SUB", "1:1.4:2.8:5.6 BELL", "1:3:5:7 WOODY", "1:2:4:8 OCTAVE",
          "1:1.5:2:3 BRASS", "1:3.5:5.5:8.5 METAL"}},
        {"macro", 2, 3, {"RESO FOLD", "VOWEL FORMANT", "2-OP FM PLUCK", "RING SWARM", "CHORD ORGAN", "PLUCK STRING"}},
        {"voicing",
         3,
         3,
         {"UNISON 6V", "OCTAVE & 5TH", "MINOR TRIAD", "MAJOR TRIAD", "MINOR 7TH", "MAJOR 7TH", "MINOR 9TH",
          "SUS4 / FIFTHS"}},
        {"play mode",
         4,
         3,
         {"FWD ONE-SHOT", "FWD LOOP", "REV ONE-SHOT", "PING-PONG LOOP", "SLICE 4 (FWD)", "SLICE 8 (FWD)",
          "SLICE 16 (BREAK)", "SLICE 16 (LOOP)"}},
        {"filter mode", 0, 7, {"LOWPASS", "HIGHPASS", "BANDPASS", "NOTCH"}},
    };
    for (const auto& l : lists) {
        for (std::size_t i = 0; i < l.names.size(); ++i) {
            for (const std::size_t wrap : {0u, 1u, 3u}) {
                // Adding a multiple of the list's length leaves the selected entry unchanged while
                // the byte itself varies. For entry 1 of eight with wrap 1 this gives 1 + 8 x 5 =
                // 41, and 41 modulo 8 is 1 again. The largest result is 7 + 8 x 31 = 255, so the
                // cast loses nothing; a longer list or a larger wrap could go past a byte.
                const auto byte = static_cast<std::uint8_t>(i + l.names.size() * (wrap + 4 * i));
                state::TrackerModel model;
                active(model).engine = l.engine;
                // Writing through the row number lets one loop serve all lists, and it ties the
                // row on the screen to the field that the state code assigns to it.
                state::instrument_scalar_field(active(model), l.row) = byte;
                RecordingPainter painter;
                draw_instrument_screen(painter, BODY, model);
                char expected[64];
                // The raw byte comes first and is printed unreduced, so a screen that showed the
                // byte after the modulo would fail here.
                std::snprintf(expected, sizeof expected, "%02X (%s)", static_cast<unsigned>(byte), l.names[i]);
                EXPECT_EQ(value_of(painter, l.row, l.engine == 4 ? NARROW : WIDE).text, expected) << l.list;
            }
        }
    }
    // The two the rule's description works through by hand.
    state::TrackerModel model;
    // 7 modulo 6 is 1, the second wave name. Below, 0x0A is 10, whose low three bits are 2, the
    // third FM algorithm.
    active(model).param_a = 0x07;
    RecordingPainter painter;
    draw_instrument_screen(painter, BODY, model);
    EXPECT_EQ(value_of(painter, 3, WIDE).text, "07 (SAW)");
    active(model).engine = 1;
    active(model).param_a = 0x0A;
    // The recorder adds up its calls, so without clearing it the texts of the first drawing would
    // still lie in the same cells as those of the second.
    painter.clear();
    draw_instrument_screen(painter, BODY, model);
    EXPECT_EQ(value_of(painter, 3, WIDE).text, "0A ((4>3>1)+(2>1))");
}

TEST(InstrumentScreen, PlainBytesSamplerSlotsAndMidiOutValues) {
    using Setup = void (*)(state::TrackerModel&);
    // Each setup is a plain function pointer, so the lambdas must not capture anything. The
    // expected text is a std::string because the longest one is put together at run time.
    const struct {
        const char* what;
        std::uint8_t engine;
        Setup setup;
        std::size_t row;
        std::string text;
    } cases[] = {
        {"transpose", 0, [](state::TrackerModel& m) { active(m).transpose = 0xF4; }, 1, "F4"},
        {"table tic", 0, [](state::TrackerModel& m) { active(m).table_tic = 0x03; }, 2, "03"},
        {"pulse width", 0, [](state::TrackerModel& m) { active(m).param_b = 0x9C; }, 4, "9C"},
        {"FM index", 1, [](state::TrackerModel& m) { active(m).param_c = 0x0D; }, 5, "0D"},
        {"cutoff", 0, [](state::TrackerModel& m) { active(m).cutoff = 0xE1; }, 8, "E1"},
        {"reverb send", 3, [](state::TrackerModel& m) { active(m).send_reverb = 0x00; }, 14, "00"},
        {"empty slot 2, start 1", 4, [](state::TrackerModel& m) { active(m).param_b = 0x21; }, 4, "21 (S02:EMPTY +1)"},
        {"named slot 15, start A", 4,
         [](state::TrackerModel& m) {
             // The byte holds two numbers: the high four bits choose the slot and the low four the
             // start. 0xFA is therefore slot 15, shown as 0F, with start A.
             active(m).param_b = 0xFA;
             m.sample_slots[15].name = "mic_take_07.wav";
         },
         4, "FA (S0F:mic_take_07.wav +A)"},
        // A name as long as a file name can be is kept whole, so the scrolling cursor reaches the start.
        {"a 255-byte name", 4,
         [](state::TrackerModel& m) {
             // 251 letters and the four characters of ".wav" make 255. The slot is 3 and the start
             // F, from the byte 0x3F.
             active(m).param_b = 0x3F;
             m.sample_slots[3].name = std::string(251, 'n') + ".wav";
         },
         4, "3F (S03:" + std::string(251, 'n') + ".wav +F)"},
        {"loop length", 4, [](state::TrackerModel& m) { active(m).param_c = 0xFF; }, 5, "FF"},
        {"pitch, microphone idle", 4, [](state::TrackerModel& m) { active(m).param_d = 0x3C; }, 6, "3C (STANDBY)"},
        {"channel 1", 5, [](state::TrackerModel& m) { active(m).param_a = 0x00; }, 3, "00 (CH 01)"},
        {"channel 16", 5, [](state::TrackerModel& m) { active(m).param_a = 0x0F; }, 3, "0F (CH 16)"},
        {"channel from the low bits", 5, [](state::TrackerModel& m) { active(m).param_a = 0x21; }, 3, "01 (CH 02)"},
        {"program 5", 5, [](state::TrackerModel& m) { active(m).param_b = 0x05; }, 4, "05 (PATCH 005)"},
        {"program from 7 bits", 5, [](state::TrackerModel& m) { active(m).param_b = 0xFF; }, 4, "7F (PATCH 127)"},
        {"lane A", 5, [](state::TrackerModel& m) { active(m).param_c = 0x40; }, 5, "40 (VAL 064)"},
        {"lane B from 7 bits", 5, [](state::TrackerModel& m) { active(m).param_d = 0x8A; }, 6, "0A (VAL 010)"},
        {"lane C is the cutoff byte", 5, [](state::TrackerModel& m) { active(m).cutoff = 0xC8; }, 8, "C8"},
        {"lane D is the pan byte", 5, [](state::TrackerModel& m) { active(m).pan = 0x80; }, 11, "80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state::TrackerModel model;
        // Has to come before the setup, since each setup writes through active(). A slot other
        // than 0 also shows that the screen reads the active instrument.
        model.active_instrument = 0x11;
        // The cursor is put on the row under test, so its value is drawn as the highlighted cell
        // and has to appear there in full, long sample names included.
        model.inst_cursor_row = c.row;
        active(model).engine = c.engine;
        c.setup(model);
        RecordingPainter painter;
        draw_instrument_screen(painter, BODY, model, 0.0);
        const auto value = value_of(painter, c.row, c.engine >= 4 ? NARROW : WIDE);
        EXPECT_EQ(value.text, c.text);
        EXPECT_EQ(value.colour, theme::BACKGROUND);
        // Each clip rectangle that is pushed must be popped again. One left over would cut off
        // whatever is drawn after this screen.
        EXPECT_EQ(painter.clip_depth(), 0u);
    }
}

// ---- Device-backed models ----

// A model whose microphone is the fake input, capturing at `rate_hz`.
struct MicRig {
    // Shared between the rig and the fake input inside the model, so that a test can still feed
    // samples after the model has taken ownership of the input. It is declared before the model
    // because the constructor hands it on.
    std::shared_ptr<test::FakeAudioInputState> device = std::make_shared<test::FakeAudioInputState>();
    std::unique_ptr<state::TrackerModel> model;

    explicit MicRig(std::uint32_t rate_hz = 48000) {
        // The rate appears twice, as the default and as the one entry of the list of rates, so a
        // capture has no other rate to settle on.
        device->default_config = sampler::InputConfig{1, rate_hz, sampler::InputSampleFormat::F32, {rate_hz}};
        state::ModelServices services;
        services.audio_input = std::make_unique<test::FakeAudioInput>(device);
        model = std::make_unique<state::TrackerModel>(std::move(services));
    }
    // Starts a take and lets `samples` arrive at `level`.
    void record(std::size_t samples, float level) {
        // Recording starts before the samples are fed, and the poll comes last so that the model
        // takes in what the device delivered. With zero samples the take is running but empty, a
        // state that the panel shows in its own way.
        model->mic.start_recording();
        if (samples > 0) {
            device->feed(std::vector<float>(samples, level));
            model->mic.poll_input();
        }
    }
};

// A model whose MIDI router runs on the fake port layer with an input and an output connected.
struct MidiRig {
    // Held by both the rig and the port layer in the model. The names are filled in before the
    // model is built, since the rig makes no connect call of its own.
    std::shared_ptr<test::FakeMidiPortState> ports = std::make_shared<test::FakeMidiPortState>();
    std::unique_ptr<state::TrackerModel> model;

    MidiRig() {
        ports->name = "fake";
        ports->inputs = {std::string("Keystation 49 MIDI 1")};
        // The loop-back port is listed first on purpose: a router that simply took the first
        // output would fail the check on the OUT PORT line.
        ports->outputs = {std::string("Midi Through:Midi Through Port-0 14:0"), std::string("USB Synth 20:0")};
        state::ModelServices services;
        services.midi_ports = std::make_unique<test::FakeMidiPortLayer>(ports);
        model = std::make_unique<state::TrackerModel>(std::move(services));
    }
    // The engine's packets, as the frame loop hands them to the router.
    void send_out(const std::vector<midi::MidiPacket>& packets) {
        // Nothing reads from the ring until all packets are in it, so a test can send no more than
        // the ring can hold. The largest batch here is 14 packets.
        auto ring = ring::make_spsc_ring<midi::MidiPacket>(64);
        for (const auto& p : packets) {
            // A failed ASSERT returns from this helper only. The flush is then skipped, but the
            // calling test goes on and will probably report further failures.
            ASSERT_TRUE(ring.producer.push(p));
        }
        model->midi.flush_outbound(ring.consumer);
    }
};

// The panel beside the list in BODY: from 0.575 x 1000, to 1000 - 12, from the title bar + 8.
constexpr float PANEL_LEFT = 575.0f;
constexpr float PANEL_RIGHT = 988.0f;
constexpr float PANEL_TOP = 52.0f;
// The waveform panel: clamp(0.28 x 600, 110, 190) = 168 high. Its wave area is 22 below its top to 20
// above its bottom, 8 in from the sides: 397 x 126, middle 137.
constexpr Rect WAVE_PANEL{PANEL_LEFT, PANEL_TOP, PANEL_RIGHT, 220};
constexpr Rect WAVE_AREA{583, 74, 980, 200};
constexpr float WAVE_MIDDLE = 137.0f;
// 397 / 128 is about 3.10 points for each bin. The bars are narrower than this, which leaves gaps
// between neighbours.
const float BIN_W = WAVE_AREA.width() / 128.0f;
// A peak of 1 reaches 57.96 points to either side of the middle, so the tallest bar is 115.92 of
// the area's 126 and about 5 points stay free above and below.
constexpr float WAVE_HALF_SPAN = 126.0f * 0.46f;
// The MIDI monitor: clamp(0.62 x 600, 180, 320) = 320 high.
constexpr Rect MONITOR_PANEL{PANEL_LEFT, PANEL_TOP, PANEL_RIGHT, 372};
// fade(accent, 0.45): 114.75, 82.8, 34.65, 114.75 each + 0.5, truncated.
constexpr Rgba SLICE_MARKER{115, 83, 35, 115};

// Waveform bars are told from the other lines by shape and colour: the centre line is horizontal,
// and slice markers are vertical but have a colour of their own. Comparing the two x values
// exactly works because both ends of a bar share one x. The order of drawing is kept, so index i
// is bin i.
std::vector<LineCall> wave_bars(const RecordingPainter& painter) {
    std::vector<LineCall> out;
    for (const auto& line : painter.calls_of<LineCall>()) {
        if (line.from.x == line.to.x && line.colour != SLICE_MARKER) {
            out.push_back(line);
        }
    }
    return out;
}

// Two rules meet here. The engine chooses the panel, but a running recording overrides it: the
// waveform appears for any engine, with an accent border, and the list becomes narrow even for
// engines that have no panel of their own.
TEST(InstrumentScreen, ThePanelBesideTheListAndTheRatioFollowEngineAndMicrophone) {
    const struct {
        const char* what;
        std::uint8_t engine;
        bool recording;
        bool narrow;
        std::optional<Rect> panel;
        Rgba border;
    } cases[] = {
        {"wave", 0, false, false, std::nullopt, {}},
        {"FM", 1, false, false, std::nullopt, {}},
        {"sampler", 4, false, true, WAVE_PANEL, theme::CURSOR},
        {"MIDI out", 5, false, true, MONITOR_PANEL, theme::CURSOR},
        {"wave while recording", 0, true, true, WAVE_PANEL, theme::ACCENT},
        {"MIDI out while recording", 5, true, true, WAVE_PANEL, theme::ACCENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MicRig rig;
        active(*rig.model).engine = c.engine;
        if (c.recording) {
            // Starting the take without any samples is enough, because the layout follows the
            // recording state and not the amount of captured audio.
            rig.record(0, 0.0f);
        }
        RecordingPainter painter;
        draw_instrument_screen(painter, BODY, *rig.model);
        const ValueColumn& column = c.narrow ? NARROW : WIDE;
        // Row 1 is used because its value is a plain byte for each engine. It has to be centred in
        // the value column, at x = 680 in the wide list and 394.8 in the narrow one.
        EXPECT_TRUE(near(value_of(painter, 1, column).at, {(column.left + column.right) / 2, 48 + 1.5f * INST_ROW_H}));
        // The row bars span the list's share of the width.
        EXPECT_EQ(test::fills_of(painter, list_row(2, INST_ROW_H, 0, c.narrow ? 560 : 1000)).size(), 1u);
        // Guards the comparisons below: c.panel is dereferenced only when it holds a rectangle,
        // because && stops at the first false operand.
        const bool any_panel = c.panel.has_value();
        EXPECT_EQ(painter.find_text("OUTBOUND MIDI STREAM (NOTES / PROG / 4x CC):").has_value(),
                  any_panel && *c.panel == MONITOR_PANEL);
        // The bar count stands for the waveform panel just as the stream heading stands for the
        // monitor. Both are checked in each case, so a panel that appears where it should not is
        // noticed too.
        EXPECT_EQ(wave_bars(painter).size(), any_panel && *c.panel == WAVE_PANEL ? 128u : 0u);
        if (any_panel) {
            EXPECT_EQ(test::fills_of(painter, *c.panel).at(0).fill, theme::BACKGROUND);
            const auto border = test::strokes_of(painter, *c.panel).at(0);
            EXPECT_EQ(border.colour, c.border);
            EXPECT_FLOAT_EQ(border.stroke_width, 1.5f);
            EXPECT_FLOAT_EQ(border.corner_radius, 3.0f);
        }
        EXPECT_EQ(painter.clip_depth(), 0u);
    }
}

TEST(WaveformPanel, StoredPeaksCaptionAndSampleStatus) {
    state::TrackerModel model;
    active(model).engine = 4;
    active(model).param_a = 0x01;  // a loop: no slices
    active(model).param_b = 0x25;  // slot 2
    sampler::SampleSlotData& slot = model.sample_slots[2];
    slot.name = "kick.wav";
    // 96000 samples at 48 kHz give the 2.00s in the caption. They are all silent, so bars that
    // follow the ramp set below can come only from the stored peaks and not from the samples.
    slot.samples.assign(96000, 0.0f);
    for (std::size_t i = 0; i < slot.peaks.size(); ++i) {
        slot.peaks[i] = static_cast<float>(i) / 127.0f;
    }
    model.sample_status = "PREVIEWING FULL .WAV [kick.wav]";
    RecordingPainter painter;
    draw_instrument_screen(painter, BODY, model);

    const auto caption = *painter.find_text("WAV 02: kick.wav (2.00s @ 48kHz)");
    EXPECT_TRUE(near(caption.at, {583, 63}));
    EXPECT_EQ(caption.anchor, TextAnchor::LeftCenter);
    EXPECT_FLOAT_EQ(caption.font_size, 11.0f);
    EXPECT_EQ(caption.colour, theme::CURSOR);
    EXPECT_TRUE(near(caption.clip, WAVE_PANEL));
    const auto status = *painter.find_text("PREVIEWING FULL .WAV [kick.wav]");
    EXPECT_TRUE(near(status.at, {583, 211}));
    EXPECT_FLOAT_EQ(status.font_size, 10.0f);
    EXPECT_EQ(status.colour, theme::TEXT);

    const auto centre = lines_coloured(painter, theme::SOFT);
    ASSERT_EQ(centre.size(), 1u);
    EXPECT_TRUE(near(centre[0].from, {WAVE_AREA.left, WAVE_MIDDLE}) &&
                near(centre[0].to, {WAVE_AREA.right, WAVE_MIDDLE}));
    const auto bars = wave_bars(painter);
    // An ASSERT, because the loop below derives the expected peak from the index and needs one bar
    // for each stored peak.
    ASSERT_EQ(bars.size(), 128u);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const float x = WAVE_AREA.left + (static_cast<float>(i) + 0.5f) * BIN_W;
        // No bar is shorter than one point to each side, so silence still shows as a line. Bin 2
        // would reach only 2 / 127 x 57.96 = 0.91 and is raised to 1; bin 3 reaches 1.37 and keeps
        // its own height.
        const float half = std::max(static_cast<float>(i) / 127.0f * WAVE_HALF_SPAN, 1.0f);
        EXPECT_TRUE(near(bars[i].from, {x, WAVE_MIDDLE - half}) && near(bars[i].to, {x, WAVE_MIDDLE + half})) << i;
        EXPECT_FLOAT_EQ(bars[i].width, 0.75f * BIN_W);
        EXPECT_EQ(bars[i].colour, theme::SCOPE);
    }
    EXPECT_TRUE(lines_coloured(painter, SLICE_MARKER).empty());

    // An empty slot: its default name, no length and a flat line of one-point bars.
    active(model).param_b = 0x70;
    painter.clear();
    draw_instrument_screen(painter, BODY, model);
    EXPECT_TRUE(painter.find_text("WAV 07: EMPTY (0.00s @ 48kHz)").has_value());
    for (const auto& bar : wave_bars(painter)) {
        EXPECT_FLOAT_EQ(bar.from.y, WAVE_MIDDLE - 1.0f);
        EXPECT_FLOAT_EQ(bar.to.y, WAVE_MIDDLE + 1.0f);
    }
}

TEST(WaveformPanel, SliceMarkersFollowThePlayModeAndGoWhileRecording) {
    // The low three bits of the byte select the mode: 0x0C gives 4, which means four slices, and
    // 0xFD gives 5, which means eight. The last entry repeats a mode with sixteen slices while
    // recording and expects no markers.
    const struct {
        std::uint8_t play_mode_byte;
        std::size_t slices;  // 1: no markers
        bool recording = false;
    } cases[] = {
        {0x00, 1},  {0x01, 1},  {0x02, 1}, {0x03, 1}, {0x04, 4},       {0x05, 8},
        {0x06, 16}, {0x07, 16}, {0x0C, 4}, {0xFD, 8}, {0x06, 1, true},
    };
    for (const auto& c : cases) {
        // The byte is converted to unsigned because a stream would print a std::uint8_t as a
        // character.
        SCOPED_TRACE(testing::Message() << std::hex << unsigned(c.play_mode_byte) << (c.recording ? " recording" : ""));
        MicRig rig;
        active(*rig.model).engine = 4;
        active(*rig.model).param_a = c.play_mode_byte;
        if (c.recording) {
            rig.record(2400, 0.5f);
        }
        RecordingPainter painter;
        draw_instrument_screen(painter, BODY, *rig.model);
        const auto markers = lines_coloured(painter, SLICE_MARKER);
        // Slices are separated by one marker fewer than there are slices. This must stop the test
        // on failure, since the loop below indexes markers by k - 1. With slices at 1 the expected
        // count is 0 and the loop does not run.
        ASSERT_EQ(markers.size(), c.slices - 1);
        for (std::size_t k = 1; k < c.slices; ++k) {
            // Markers divide the width of the wave area evenly. For four slices they stand at 583
            // + 99.25 = 682.25, then 781.5 and 880.75.
            const float x = WAVE_AREA.left + static_cast<float>(k) / static_cast<float>(c.slices) * WAVE_AREA.width();
            EXPECT_TRUE(near(markers[k - 1].from, {x, WAVE_AREA.top}) && near(markers[k - 1].to, {x, WAVE_AREA.bottom}))
                << k;
            EXPECT_FLOAT_EQ(markers[k - 1].width, 1.0f);
        }
    }
}

TEST(WaveformPanel, LiveCaptureShowsTheTakeItsLengthAtTheCaptureRateAndThePeak) {
    // 4410 samples at 44.1 kHz are a tenth of a second (not 4410 / 48000 = 0.09 s); the meter holds 0.5,
    // which is 127.5 of 255: PEAK 7F.
    MicRig rig(44100);
    active(*rig.model).engine = 1;  // any engine shows the take while recording
    active(*rig.model).param_b = 0x00;
    // The slot holds peaks of 0.25 and the take arrives at 0.5, so the height of the bars tells
    // which of the two was drawn.
    rig.model->sample_slots[0].peaks.fill(0.25f);
    rig.record(4410, 0.5f);
    ASSERT_TRUE(rig.model->mic.recording());
    RecordingPainter painter;
    draw_instrument_screen(painter, BODY, *rig.model);
    const auto caption = *painter.find_text("LIVE MIC CAPTURE [Fake Mic] (0.10s) | PEAK 7F");
    EXPECT_EQ(caption.colour, theme::ACCENT);
    EXPECT_TRUE(near(caption.at, {583, 63}));
    const auto bars = wave_bars(painter);
    ASSERT_EQ(bars.size(), 128u);
    for (const auto& bar : bars) {
        EXPECT_EQ(bar.colour, theme::ACCENT);
        // From end to end a bar is twice its half height, here 2 x 0.5 x 57.96 = 57.96. Bars drawn
        // from the slot would be half as tall.
        EXPECT_NEAR(bar.to.y - bar.from.y, 2.0f * 0.5f * WAVE_HALF_SPAN, 1e-3);  // the take's peaks
    }
    EXPECT_EQ(value_of(painter, 6, NARROW).text, "00") << "row 6 is the FM feedback, not the microphone";

    // Recording has begun but nothing has arrived: the slot's peaks stay in view.
    MicRig waiting;
    active(*waiting.model).engine = 4;
    active(*waiting.model).param_b = 0x00;
    // On the sampler this byte belongs to the pitch and microphone row, whose text has to change
    // from STANDBY to REC ACTIVE while a take runs.
    active(*waiting.model).param_d = 0x3C;
    waiting.model->sample_slots[0].peaks.fill(0.25f);
    waiting.record(0, 0.0f);
    painter.clear();
    draw_instrument_screen(painter, BODY, *waiting.model);
    EXPECT_TRUE(painter.find_text("LIVE MIC CAPTURE [Fake Mic] (0.00s) | PEAK 00").has_value());
    for (const auto& bar : wave_bars(painter)) {
        // The expected 28.98 is the height for the slot's 0.25. Only the colour is already that of
        // a recording, so source and colour of the bars change at different moments.
        EXPECT_NEAR(bar.to.y - bar.from.y, 2.0f * 0.25f * WAVE_HALF_SPAN, 1e-3);
        EXPECT_EQ(bar.colour, theme::ACCENT);
    }
    EXPECT_EQ(value_of(painter, 6, NARROW).text, "3C (REC ACTIVE)");
}

// ---- MIDI monitor ----

void expect_monitor_text(const RecordingPainter& painter, const std::string& text, Point at, float size, Rgba colour) {
    // The lookup goes by content, so the place is checked afterwards and a misplaced text is
    // reported with its real coordinates. The ASSERT protects the dereferences, but leaves only
    // this helper; the test continues with its next text.
    const auto found = painter.find_text(text);
    ASSERT_TRUE(found.has_value()) << text;
    EXPECT_TRUE(near(found->at, at)) << text << " at " << found->at.x << ", " << found->at.y;
    EXPECT_EQ(found->anchor, TextAnchor::LeftCenter) << text;
    EXPECT_FLOAT_EQ(found->font_size, size) << text;
    EXPECT_EQ(found->colour, colour) << text;
    // The clip must be the panel itself, so that a long port name is cut at the border instead of
    // running out of the panel.
    EXPECT_TRUE(near(found->clip, MONITOR_PANEL)) << text;
}

TEST(MidiMonitorPanel, PortsTicksAndTheNewestLinesOfEachLog) {
    MidiRig rig;
    active(*rig.model).engine = 5;
    std::vector<midi::MidiPacket> out;
    // Each round adds a note and a clock, so notes lie at the even indices of out and clocks at
    // the odd ones. Seven clocks give the tick count of 7 in the OUT PORT line.
    for (std::uint8_t n = 0; n < 7; ++n) {
        out.push_back(midi::MidiPacket::of(0x90, static_cast<std::uint8_t>(0x30 + n), 0x64));
        out.push_back(midi::MidiPacket::of(0xF8));  // clocks are counted, never logged
    }
    rig.send_out(out);
    std::vector<midi::MidiPacket> in;
    for (std::uint8_t n = 0; n < 6; ++n) {
        // The controller values run from 0 to 5, which makes each packet's description different,
        // so the order of the log can be checked.
        in.push_back(midi::MidiPacket::of(0xB0, 0x01, static_cast<std::uint8_t>(n)));
        rig.model->midi.record_in_packet(in.back());
    }
    RecordingPainter painter;
    draw_instrument_screen(painter, BODY, *rig.model);

    // FAKE is the name that the rig gives its port layer, in capitals. A model without a layer
    // shows VIRTUAL at this place.
    expect_monitor_text(painter, "USB MIDI I/O MONITOR (FAKE HOT-PLUG + 24-PPQN CLOCK)", {585, 65}, 11, theme::CURSOR);
    expect_monitor_text(painter, "IN  PORT: Keystation 49 MIDI 1", {585, 82}, 10.5f, theme::SCOPE);
    // The loop-back port is passed over for the synth.
    expect_monitor_text(painter, "OUT PORT: USB Synth 20:0 | 24-PPQN TICKS: 7", {585, 97}, 10.5f, theme::ACCENT);
    expect_monitor_text(painter, "OUTBOUND MIDI STREAM (NOTES / PROG / 4x CC):", {585, 122}, 10.5f, theme::CURSOR);
    expect_monitor_text(painter, "INBOUND USB MIDI CONTROLLER:", {585, 214}, 10.5f, theme::SCOPE);
    const auto rule = lines_coloured(painter, theme::SOFT);
    ASSERT_EQ(rule.size(), 1u);
    EXPECT_TRUE(near(rule[0].from, {583, 110}) && near(rule[0].to, {980, 110}));

    // Newest first: the last five of seven notes, the last four of six controller moves.
    const auto outbound = texts_in(painter, {PANEL_LEFT, 131, PANEL_RIGHT, 207});
    // The area starts below the first heading at 122 and ends above the second at 214, so neither
    // is counted among the log lines.
    ASSERT_EQ(outbound.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        // Picks notes from the newest back: k = 0 takes out[12], note 0x36, and k = 4 takes
        // out[4], note 0x32. Stepping by two passes over the clocks.
        EXPECT_EQ(outbound[k].text, out[2 * (6 - k)].describe()) << k;
        EXPECT_TRUE(near(outbound[k].at, {589, 138.0f + 14.0f * static_cast<float>(k)})) << k;
        EXPECT_EQ(outbound[k].colour, theme::TEXT);
    }
    const auto inbound = texts_in(painter, {PANEL_LEFT, 223, PANEL_RIGHT, MONITOR_PANEL.bottom});
    ASSERT_EQ(inbound.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        // k = 0 is in[5], the last packet recorded, and k = 3 is in[2]. The first two controller
        // moves are no longer shown.
        EXPECT_EQ(inbound[k].text, in[5 - k].describe()) << k;
        EXPECT_TRUE(near(inbound[k].at, {589, 230.0f + 14.0f * static_cast<float>(k)})) << k;
    }
    // The ready lines fill the place of an empty log, so they have to vanish once that log has an
    // entry.
    EXPECT_FALSE(painter.find_text("-- MIDI OUT TRANSMIT READY --").has_value());
    EXPECT_FALSE(painter.find_text("-- USB MIDI INPUT READY --").has_value());
}

TEST(MidiMonitorPanel, WithoutPortsTheStatusesAndTheReadyLinesShow) {
    state::TrackerModel model;  // no port layer: nothing to connect, nothing logged
    active(model).engine = 5;
    RecordingPainter painter;
    draw_instrument_screen(painter, BODY, model);
    expect_monitor_text(painter, "USB MIDI I/O MONITOR (VIRTUAL HOT-PLUG + 24-PPQN CLOCK)", {585, 65}, 11,
                        theme::CURSOR);
    expect_monitor_text(painter, "IN  PORT: USB STANDBY ([M] SIMULATE)", {585, 82}, 10.5f, theme::SCOPE);
    expect_monitor_text(painter, "OUT PORT: INTERNAL MONITOR (NO EXT PORT) | 24-PPQN TICKS: 0", {585, 97}, 10.5f,
                        theme::ACCENT);
    expect_monitor_text(painter, "-- MIDI OUT TRANSMIT READY --", {589, 138}, 10.5f, theme::MUTED);
    expect_monitor_text(painter, "-- USB MIDI INPUT READY --", {589, 230}, 10.5f, theme::MUTED);
}

// ---- Modulators ----

TEST(ModulatorsScreen, HeaderRowNamesAndTheCursorCell) {
    // The bytes of the modulators spell out their own position, the first digit being the row and
    // the second the column, so a cell drawn in the wrong place is visible from its text. The last
    // byte is FF instead, to cover the top of the range.
    state::TrackerModel model;
    model.active_instrument = 0x2A;
    model.mod_cursor_row = 2;
    model.mod_cursor_col = 3;
    active(model).modulators = {{{0x00, 0x01, 0x02, 0x03, 0x04},
                                 {0x10, 0x11, 0x12, 0x13, 0x14},
                                 {0x20, 0x21, 0x22, 0x23, 0x24},
                                 {0x30, 0x31, 0x32, 0x33, 0xFF}}};
    RecordingPainter painter;
    draw_modulators_screen(painter, BODY, model);

    EXPECT_TRUE(near(painter.find_text("MODULATORS [INST 2A]")->at, {14, 22}));
    // Six columns of 1000 / 6 from 52 down; rows clamp(548 / 6, 28, 64) = 64 high; font clamp(28.16, 10, 20).
    const float column = 1000.0f / 6.0f;
    const char* headers[] = {"MODULATOR", "DEST", "AMOUNT", "ATK/SHP", "DEC/FRQ", "REL/TRG"};
    for (std::size_t c = 0; c < 6; ++c) {
        // The header takes the first of the table's rows and the names take its first column. The
        // five values of a modulator therefore begin one column to the right and one row down,
        // which is why the checks below add 1 to both.
        const auto t = test::only_text_in(painter, Rect::from_size(column * static_cast<float>(c), 52, column, 64));
        EXPECT_EQ(t.text, headers[c]);
        EXPECT_TRUE(near(t.at, {column * (static_cast<float>(c) + 0.5f), 84}));
        EXPECT_EQ(t.colour, theme::MUTED);
        EXPECT_FLOAT_EQ(t.font_size, 20.0f);
    }
    const char* names[] = {"ENV 1 (AHD)", "ENV 2 (AHD)", "LFO 1 (OSC)", "LFO 2 (OSC)"};
    for (std::size_t r = 0; r < 4; ++r) {
        const float top = 52.0f + 64.0f * static_cast<float>(r + 1);
        const auto name = test::only_text_in(painter, Rect::from_size(0, top, column, 64));
        EXPECT_EQ(name.text, names[r]);
        EXPECT_EQ(name.colour, r == 2 ? theme::CURSOR : theme::TEXT);
        for (std::size_t c = 0; c < 5; ++c) {
            const Rect cell = Rect::from_size(column * static_cast<float>(c + 1), top, column, 64);
            const auto value = test::only_text_in(painter, cell);
            // Two hexadecimal digits and the terminating zero. A byte never needs more than that.
            char expected[3];
            std::snprintf(expected, sizeof expected, "%02X", active(model).modulators[r][c]);
            EXPECT_EQ(value.text, expected);
            const bool cursor = r == 2 && c == 3;
            EXPECT_EQ(value.colour, cursor ? theme::BACKGROUND : theme::TEXT) << r << c;
            // Inset clamp(8.33, 1.5, 4) and clamp(5.12, 1, 2.5).
            EXPECT_EQ(test::fills_of(painter, cell.inset(4, 2.5f)).size(), cursor ? 1u : 0u) << r << c;
        }
    }
    // No row bars: the only full-width fills are the body frame and the title bar.
    std::size_t wide_fills = 0;
    // Counts fills by their width alone. The row bars of the other lists would add to the two
    // expected here.
    for (const auto& fill : painter.calls_of<FillRoundedRectCall>()) {
        wide_fills += fill.rect.width() == 1000.0f ? 1 : 0;
    }
    EXPECT_EQ(wide_fills, 2u);
}

// ---- Mixer ----

// In BODY: labels 65 wide, strips 935 / 16 = 58.4375; strip header 38, meters 216, value rows from 254,
// (600 - 254) / 6 high; font clamp(min(19.28, 35.75), 8, 18) = 18.
constexpr float STRIP_W = 58.4375f;
constexpr float MIX_ROW_H = 346.0f / 6.0f;
// Strips follow the label column without gaps. Strip 15 starts at 65 + 15 x 58.4375 = 941.5625 and
// ends exactly at the body's right edge of 1000.
float strip_x(std::size_t t) { return 65.0f + STRIP_W * static_cast<float>(t); }
// The values begin below the strip header and the meters, at 38 + 216 = 254. Each of the six rows
// is about 57.67 high, so row 5 ends at the bottom of the body.
Rect mixer_cell(std::size_t t, std::size_t row) {
    return Rect::from_size(strip_x(t), 254.0f + MIX_ROW_H * static_cast<float>(row), STRIP_W, MIX_ROW_H);
}
// fade(cursor, 0.22) and fade(cursor, 0.55).
constexpr Rgba CURSOR_STRIP{12, 50, 56, 56};
constexpr Rgba FADER{31, 126, 140, 140};

TEST(MixerScreen, LabelsHeadersMetersAndValueCells) {
    state::TrackerModel model;
    model.mixer_cursor_track = 5;
    model.mixer_cursor_row = 4;
    // Fields left out of the initializer keep their defaults, so neither mute nor solo is set and
    // the third cell shows two dashes. The remaining values all differ, which exposes two swapped
    // rows.
    model.mixer[0] = {.volume = 0xFF, .pan = 0x00, .send_chorus = 0x01, .send_delay = 0x02, .send_reverb = 0x03};
    model.mixer[1].volume = 0x80;
    model.telemetry.track_peaks[0] = 0.5f;
    model.telemetry.track_peaks[1] = 1.7f;   // clamped to the top
    model.telemetry.track_peaks[2] = -0.2f;  // no bar
    RecordingPainter painter;
    draw_mixer_screen(painter, BODY, model);

    EXPECT_EQ(test::fills_of(painter, BODY).at(0).fill, theme::RAISED);
    EXPECT_EQ(test::strokes_of(painter, BODY).at(0).colour, theme::STRONG);
    EXPECT_FALSE(painter.find_text("MIXER").has_value()) << "no title bar";
    // In the order the cursor walks the rows, the mute/solo pair third.
    const char* labels[] = {"VOL", "PAN", "M/S", "CHO", "DLY", "REV"};
    for (std::size_t row = 0; row < 6; ++row) {
        const auto label = test::only_text_in(painter, Rect::from_size(0, mixer_cell(0, row).top, 65, MIX_ROW_H));
        EXPECT_EQ(label.text, labels[row]);
        EXPECT_TRUE(near(label.at, {32.5f, mixer_cell(0, row).center().y}));
        EXPECT_EQ(label.colour, row == 4 ? theme::CURSOR : theme::MUTED);
        EXPECT_FLOAT_EQ(label.font_size, 18.0f);
    }
    for (std::size_t t = 0; t < 16; ++t) {
        const float x = strip_x(t);
        // The header's fill is inset by one point on each side of its 38 high box, which leaves a
        // thin line between neighbouring strips.
        const Rect header{x + 1, 1, x + STRIP_W - 1, 37};
        EXPECT_EQ(test::fills_of(painter, header).at(0).fill, t == 5 ? CURSOR_STRIP : theme::PANEL) << t;
        const auto label = test::only_text_in(painter, header);
        // Tracks count from 1 on the screen and are padded to two digits: index 8 is T09 and index
        // 9 is T10.
        EXPECT_EQ(label.text, "T" + std::string(t < 9 ? "0" : "") + std::to_string(t + 1));
        EXPECT_EQ(label.colour, t == 5 ? theme::CURSOR : theme::TEXT);
        // The meter box takes the middle 64 percent of the strip's width and stays 6 clear of the
        // header above and of the values below: 38 + 6 = 44 and 254 - 6 = 248.
        const Rect meter{x + 0.18f * STRIP_W, 44, x + 0.82f * STRIP_W, 248};
        EXPECT_EQ(test::fills_of(painter, meter).at(0).fill, theme::BACKGROUND) << t;
        EXPECT_EQ(test::strokes_of(painter, meter).at(0).colour, theme::SOFT) << t;
    }
    // Meter boxes end 2 above their bottom (246) and span 200: volume / 255 on the left, the peak on the
    // right of the box's centre.
    const float x0 = strip_x(0);
    // The box starts 0.18 x 58.4375 = 10.51875 into the strip. The fader begins 2 further in, at
    // 12.51875, and ends 1 before the strip's centre of 29.21875. The peak bar mirrors this, from
    // 30.21875 to 45.91875. A volume of FF fills the full height of 200.
    EXPECT_EQ(test::fills_of(painter, {x0 + 12.51875f, 46, x0 + 28.21875f, 246}).at(0).fill, FADER);
    EXPECT_EQ(test::fills_of(painter, {x0 + 30.21875f, 146, x0 + 45.91875f, 246}).at(0).fill, theme::SCOPE);
    const float x1 = strip_x(1);
    // Volume 0x80 is 128 of 255, so the fader is about 100.4 high and starts at 145.6. The peak of
    // 1.7 on the same strip is held at the full height and starts at 46.
    EXPECT_EQ(test::fills_of(painter, {x1 + 12.51875f, 246 - 200 * 128.0f / 255.0f, x1 + 28.21875f, 246}).size(), 1u);
    EXPECT_EQ(test::fills_of(painter, {x1 + 30.21875f, 46, x1 + 45.91875f, 246}).size(), 1u);
    // Only the first two tracks have a positive peak. The negative one and the tracks left at
    // their defaults must not draw a bar at all, not even one without height.
    std::size_t peak_bars = 0;
    for (const auto& fill : painter.calls_of<FillRoundedRectCall>()) {
        peak_bars += fill.fill == theme::SCOPE ? 1 : 0;
    }
    EXPECT_EQ(peak_bars, 2u);

    const char* strip0[] = {"FF", "00", "--", "01", "02", "03"};
    for (std::size_t row = 0; row < 6; ++row) {
        EXPECT_EQ(test::only_text_in(painter, mixer_cell(0, row)).text, strip0[row]) << row;
        EXPECT_EQ(test::only_text_in(painter, mixer_cell(0, row)).colour, theme::TEXT) << row;
    }
    // The default strip: D8, centre, neither flag, sends 10 18 24.
    const char* defaults[] = {"D8", "80", "--", "10", "18", "24"};
    for (std::size_t row = 0; row < 6; ++row) {
        EXPECT_EQ(test::only_text_in(painter, mixer_cell(15, row)).text, defaults[row]) << row;
    }
    // Track 5 and row 4 are where the model's cursor was put, so this one value appears in the
    // colour of a highlighted cell.
    EXPECT_EQ(test::only_text_in(painter, mixer_cell(5, 4)).colour, theme::BACKGROUND);
    EXPECT_EQ(painter.clip_depth(), 0u);
}

// The two flags act on different halves of the meter: mute removes the fader and solo recolours
// the peak. A muted track keeps its peak bar, and with both flags set both effects apply.
TEST(MixerScreen, MutedStripsHaveAnEmptyFaderAndSoloedPeaksTurnAccent) {
    const struct {
        bool mute, solo;
        const char* cell;
        bool fader;
        Rgba peak;
    } cases[] = {
        {false, false, "--", true, theme::SCOPE},
        {true, false, "M-", false, theme::SCOPE},
        {false, true, "-S", true, theme::ACCENT},
        {true, true, "MS", false, theme::ACCENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        state::TrackerModel model;
        model.mixer[7].mute = c.mute;
        model.mixer[7].solo = c.solo;
        model.mixer[7].volume = 0xFF;
        // A quarter of the 200 points is 50, so the peak bar starts at 246 - 50 = 196 in each case
        // and only its colour varies.
        model.telemetry.track_peaks[7] = 0.25f;
        RecordingPainter painter;
        draw_mixer_screen(painter, BODY, model);
        const float x = strip_x(7);
        EXPECT_EQ(test::only_text_in(painter, mixer_cell(7, 2)).text, c.cell);
        EXPECT_EQ(test::fills_of(painter, {x + 12.51875f, 46, x + 28.21875f, 246}).size(), c.fader ? 1u : 0u);
        std::size_t faders = 0;
        for (const auto& fill : painter.calls_of<FillRoundedRectCall>()) {
            // Looks for any fill in the fader's colour inside the strip, so a fader that merely
            // shrank on mute would still be counted. The conditional applies to the whole &&
            // expression, since it binds more loosely.
            faders += fill.fill == FADER && fill.rect.left > x && fill.rect.right < x + STRIP_W ? 1 : 0;
        }
        EXPECT_EQ(faders, c.fader ? 1u : 0u);
        EXPECT_EQ(test::fills_of(painter, {x + 30.21875f, 196, x + 45.91875f, 246}).at(0).fill, c.peak);
    }
}

// Whatever row the cursor is on, the highlighted cell is the one an edit writes.
TEST(MixerScreen, TheHighlightedCellIsTheOneAnEditChanges) {
    for (std::size_t row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        state::TrackerModel model;
        // The edit goes to the cell of the active screen, so the model has to be on the mixer and
        // not just be drawn as one.
        model.active_screen = state::ScreenId::Mixer;
        model.mixer_cursor_track = 9;
        model.mixer_cursor_row = row;
        RecordingPainter before;
        draw_mixer_screen(before, BODY, model);
        // 0x02 differs from each default of a strip, namely D8, 80, 10, 18 and 24, so the edited
        // cell is certain to change its text whichever row it is on.
        model.set_current_cell_u8(0x02);  // on the mute/solo pair: solo on, mute off
        RecordingPainter after;
        draw_mixer_screen(after, BODY, model);
        for (std::size_t r = 0; r < 6; ++r) {
            const auto was = test::only_text_in(before, mixer_cell(9, r));
            const auto now = test::only_text_in(after, mixer_cell(9, r));
            EXPECT_EQ(was.colour, r == row ? theme::BACKGROUND : theme::TEXT) << r;
            // Compares in both directions: the cursor's row must change and the other five must
            // not.
            EXPECT_EQ(now.text != was.text, r == row) << r << ": " << was.text << " -> " << now.text;
            if (r == row) {
                EXPECT_EQ(now.text, row == 2 ? "-S" : "02");
            }
        }
    }
}

// ---- Track FX ----

constexpr float FX_ROW_H = 44.0f;  // clamp(552 / 12, 20, 44)

TEST(TrackFxScreen, EveryValueFormat) {
    // The percentages of drive and mix are cut off, not rounded: 0xFE is 99.6 percent and shows
    // 99. The mid frequency grows by equal ratios, 220 x 22^(128/255) being about 1038. Bit depth
    // rises by 10 over 248 steps, so 0x7C, or 124, gives 2 + 5 = 7.0, and from 0xF8 on the stage
    // shows its bypass text. The ratio at 0x80 is 1 + 11 x 128/255, about 6.5.
    const struct {
        std::size_t row;
        std::uint8_t byte;
        const char* text;
    } cases[] = {
        {0, 0x80, "80 (0.0 dB)"},
        {0, 0x00, "00 (-15.0 dB)"},
        {1, 0xFF, "FF (+12.0 dB)"},
        {2, 0x40, "40 (-7.5 dB)"},
        {3, 0x00, "00 (220 Hz)"},
        {3, 0x80, "80 (1038 Hz)"},
        {3, 0xFF, "FF (4840 Hz)"},
        {4, 0x00, "00 (0%)"},
        {4, 0x80, "80 (50%)"},
        {4, 0xFF, "FF (100%)"},
        {5, 0x00, "00 (2.0-BIT CRUSH)"},
        {5, 0x7C, "7C (7.0-BIT CRUSH)"},
        {5, 0xF7, "F7 (12.0-BIT CRUSH)"},
        {5, 0xF8, "F8 (24-BIT BYPASS)"},
        {5, 0xFF, "FF (24-BIT BYPASS)"},
        {6, 0x00, "00 (32x DECIMATE)"},
        {6, 0x7C, "7C (9x DECIMATE)"},  // 0.25 x 31 + 1 = 8.75
        {6, 0xF7, "F7 (1x DECIMATE)"},
        {6, 0xF8, "F8 (1x 48kHz)"},
        {6, 0xFF, "FF (1x 48kHz)"},
        {7, 0x01, "01 (0%)"},
        {7, 0xFE, "FE (99%)"},
        {8, 0xC0, "C0"},
        {9, 0x00, "00 (1.0:1)"},
        {9, 0x80, "80 (6.5:1)"},
        {9, 0xFF, "FF (12.0:1)"},
        {10, 0x00, "00 (20 ms)"},
        {10, 0x80, "80 (261 ms)"},
        {10, 0xFF, "FF (500 ms)"},
        {11, 0x00, "00 (GATE OFF)"},
        {11, 0x01, "01 (ACTIVE)"},
        {11, 0xFF, "FF (ACTIVE)"},
    };
    const char* labels[] = {"EQ LOW SHELF (180Hz)", "EQ MID PEAK GAIN", "EQ HIGH SHELF (3.6kHz)", "EQ MID FREQUENCY",
                            "SOFT-CLIP DRIVE",      "BITCRUSH DEPTH",   "SAMPLE-RATE DECIMATE",   "DRIVE / CRUSH MIX",
                            "COMP THRESHOLD",       "COMP RATIO",       "COMP RELEASE",           "NOISE GATE FLOOR"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        state::TrackerModel model;
        model.active_track = 12;
        // The cursor stays on row 3 for all cases, so the label colours are checked both on the
        // cursor's row and away from it.
        model.track_fx_cursor_row = 3;
        model.track_fx[12].params[c.row] = c.byte;
        // Flipping one bit in each digit guarantees that track 0 holds a different byte, so a
        // screen that read the wrong track would show the wrong number.
        model.track_fx[0].params[c.row] = static_cast<std::uint8_t>(c.byte ^ 0x11);  // another track: not shown
        RecordingPainter painter;
        draw_track_fx_screen(painter, BODY, model, 0.0);
        EXPECT_EQ(value_of(painter, c.row, WIDE, FX_ROW_H).text, c.text);
        EXPECT_EQ(label_of(painter, c.row, WIDE, FX_ROW_H).text, labels[c.row]);
        EXPECT_EQ(label_of(painter, c.row, WIDE, FX_ROW_H).colour, c.row == 3 ? theme::CURSOR : theme::TEXT);
    }
}

// Peaks in percent round halves away from zero and saturate at both ends of an unsigned 32-bit number.
TEST(TrackFxScreen, TitleShowsTheTrackAndItsRoundedPeak) {
    // 0.125 is 12.5 percent and becomes 13, and 0.625 becomes 63. Not-a-number and negative peaks
    // count as 0, and values too large stop at 4294967295. These limits matter because converting
    // such a float to an integer unchecked is undefined in C++. The number is padded to three
    // places and grows beyond them when needed.
    const struct {
        float peak;
        const char* title;
    } cases[] = {
        {0.0f, "TRACK FX RACK [TRACK T03 | PEAK   0%]"},
        {0.125f, "TRACK FX RACK [TRACK T03 | PEAK  13%]"},
        {0.625f, "TRACK FX RACK [TRACK T03 | PEAK  63%]"},
        {0.994f, "TRACK FX RACK [TRACK T03 | PEAK  99%]"},
        {1.0f, "TRACK FX RACK [TRACK T03 | PEAK 100%]"},
        {12.5f, "TRACK FX RACK [TRACK T03 | PEAK 1250%]"},
        {-0.3f, "TRACK FX RACK [TRACK T03 | PEAK   0%]"},
        {std::numeric_limits<float>::quiet_NaN(), "TRACK FX RACK [TRACK T03 | PEAK   0%]"},
        {std::numeric_limits<float>::infinity(), "TRACK FX RACK [TRACK T03 | PEAK 4294967295%]"},
        {1e30f, "TRACK FX RACK [TRACK T03 | PEAK 4294967295%]"},
    };
    for (const auto& c : cases) {
        state::TrackerModel model;
        model.active_track = 2;
        model.telemetry.track_peaks[2] = c.peak;
        // The neighbouring track has a peak of its own, so reading one index too far would show 50
        // percent.
        model.telemetry.track_peaks[3] = 0.5f;
        RecordingPainter painter;
        draw_track_fx_screen(painter, BODY, model);
        const auto title = painter.find_text(c.title);
        ASSERT_TRUE(title.has_value()) << c.title;
        EXPECT_TRUE(near(title->at, {14, 22}));
    }
}

// ---- Global FX ----

TEST(GlobalFxScreen, EveryValueFormatAndTheBusPeaks) {
    // The four bus peaks belong to rows 2, 5, 8 and 11 in that order, and the 0.9 on the other
    // buses would show up as 90 if the wrong one were read. Peaks are rounded, 0.125 giving 13,
    // while the byte percentages are cut off: 0x70 is 43.9 percent and shows 43. Feedback in row 4
    // ends at 88 percent, so 0x80 shows 44. The sync names change every 0x20 until free time
    // begins at 0xC0.
    const struct {
        std::size_t row;
        std::uint8_t byte;
        std::array<float, 4> buses;
        const char* text;
    } cases[] = {
        {0, 0x00, {}, "00 (0.10 Hz)"},
        {0, 0x80, {}, "80 (2.21 Hz)"},
        {0, 0xFF, {}, "FF (4.30 Hz)"},
        {1, 0x60, {}, "60 (37%)"},
        {2, 0x30, {}, "30 (BUS PEAK  0%)"},
        {2, 0x30, {0.625f, 0.9f, 0.9f, 0.9f}, "30 (BUS PEAK 63%)"},
        {2, 0x30, {1.0f}, "30 (BUS PEAK 100%)"},
        {3, 0x00, {}, "00 (1/16 SYNC)"},
        {3, 0x1F, {}, "1F (1/16 SYNC)"},
        {3, 0x20, {}, "20 (1/8 SYNC)"},
        {3, 0x40, {}, "40 (3/16 DOT-8TH)"},
        {3, 0x60, {}, "60 (1/4 SYNC)"},
        {3, 0x80, {}, "80 (3/8 DOT-4TH)"},
        {3, 0xBF, {}, "BF (1/2 SYNC)"},
        {3, 0xC0, {}, "C0 (FREE TIME)"},
        {3, 0xFF, {}, "FF (FREE TIME)"},
        {4, 0x80, {}, "80 (44%)"},
        {4, 0xFF, {}, "FF (88%)"},
        {5, 0x38, {0.9f, 0.03f, 0.9f, 0.9f}, "38 (BUS PEAK  3%)"},
        {6, 0x90, {}, "90 (56%)"},
        {7, 0x70, {}, "70 (43%)"},
        {8, 0x40, {0.9f, 0.9f, 0.125f, 0.9f}, "40 (BUS PEAK 13%)"},
        {8, 0x40, {0.0f, 0.0f, -1.0f, 0.0f}, "40 (BUS PEAK  0%)"},
        {9, 0xE0, {}, "E0"},
        {10, 0xD0, {}, "D0"},
        {11, 0xFF, {0.0f, 0.0f, 0.0f, 0.994f}, "FF (OUT PEAK 99%)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        state::TrackerModel model;
        model.global_fx_cursor_row = 11;
        model.global_fx[c.row] = c.byte;
        model.telemetry.bus_peaks = c.buses;
        RecordingPainter painter;
        draw_global_fx_screen(painter, BODY, model, 0.0);
        EXPECT_EQ(value_of(painter, c.row, WIDE, FX_ROW_H).text, c.text);
        // The expected labels come from the state's own table, so renaming an entry there needs no
        // change here. This checks that each row uses its own entry.
        EXPECT_EQ(label_of(painter, c.row, WIDE, FX_ROW_H).text, state::GLOBAL_FX_LABELS[c.row]);
        EXPECT_TRUE(painter.find_text("GLOBAL SEND BUSES (CHORUS / DELAY / REVERB) & MASTER LIMITER").has_value());
    }
}

// ---- Dispatch and allocations ----

TEST(TrackerUi, EachSoundScreenIsDrawnInTheBody) {
    const struct {
        state::ScreenId screen;
        const char* text;
    } cases[] = {
        {state::ScreenId::Instrument, "INSTRUMENT 00 [WAVE]"},
        {state::ScreenId::Modulators, "MODULATORS [INST 00]"},
        {state::ScreenId::Mixer, "M/S"},
        {state::ScreenId::TrackFx, "TRACK FX RACK [TRACK T01 | PEAK   0%]"},
        {state::ScreenId::GlobalFx, "GLOBAL SEND BUSES (CHORUS / DELAY / REVERB) & MASTER LIMITER"},
    };
    for (const auto& c : cases) {
        state::TrackerModel model;
        model.active_screen = c.screen;
        RecordingPainter painter;
        draw_tracker_ui(painter, {0, 0, 1280, 800}, model, {});
        const auto found = painter.find_text(c.text);
        // Stops the test when the text is absent, because the next check dereferences the result.
        ASSERT_TRUE(found.has_value()) << c.text;
        // Inside the body (10.24, 72.5248)-(1269.76, 793.6), below the header.
        EXPECT_TRUE((Rect{10.24f, 72.5248f, 1269.76f, 793.6f}).contains(found->at)) << c.text;
    }
}

TEST(TrackerUi, SoundScreensDrawWithoutAllocating) {
    QM_SKIP_WITHOUT_ALLOCATION_COUNTER();
    // The busiest cases of each: a sliced sampler with a long sample name, the monitor with full logs and
    // connected ports, a take in progress, meters moving, every bus peaking.
    MidiRig midi;
    // The local variable has the same name as the midi namespace. That is allowed here, since the
    // lookup of a name before :: passes over variables.
    midi.model->populate_default_arrangement();
    // Twelve notes are more than the five that the monitor shows, so its list is full while it is
    // being measured.
    std::vector<midi::MidiPacket> notes(12, midi::MidiPacket::of(0x91, 0x3C, 0x70));
    midi.send_out(notes);
    for (int i = 0; i < 12; ++i) {
        midi.model->midi.record_in_packet(midi::MidiPacket::of(0x90, 0x40, 0x40));
    }
    MicRig mic;
    mic.model->populate_default_arrangement();
    // Half a second of audio at the rig's default rate. The take stays open, so the waveform panel
    // appears on this model even with the wave instrument selected.
    mic.record(24000, 0.4f);
    for (state::TrackerModel* model : {midi.model.get(), mic.model.get()}) {
        // The name is longer than the space a std::string keeps inside itself, so a copy made
        // while drawing would have to allocate and be counted.
        model->sample_slots[0].name = std::string(200, 's') + ".wav";
        model->sample_slots[0].samples.assign(90000, 0.1f);
        model->sample_slots[0].peaks.fill(0.3f);
        model->telemetry.track_peaks.fill(0.6f);
        model->telemetry.bus_peaks = {0.2f, 0.3f, 0.4f, 0.9f};
        model->mixer[2].mute = model->mixer[3].solo = true;
    }
    UiFrameInputs inputs;
    inputs.shift_held = true;
    inputs.clock_seconds = 3.25;
    // A recording painter would allocate for its own list of calls and spoil the count. This one
    // keeps nothing, so what is counted comes from the drawing code.
    test::DiscardingPainter painter;
    const auto draw = [&](state::TrackerModel& model, state::ScreenId screen, std::uint8_t instrument) {
        model.active_screen = screen;
        model.active_instrument = instrument;
        // Created after the model has been switched to the screen and just before the drawing, so
        // that the preparation is not counted.
        test::AllocationCounter counter;
        draw_tracker_ui(painter, {0, 0, 1280, 800}, model, inputs);
        EXPECT_EQ(counter.count(), 0u) << state::screen_name(screen) << " instrument " << int(instrument);
    };
    draw(*midi.model, state::ScreenId::Instrument, 0x00);  // sampler
    draw(*midi.model, state::ScreenId::Instrument, 0x05);  // MIDI out
    draw(*mic.model, state::ScreenId::Instrument, 0x01);   // wave, recording
    for (const auto screen :
         {state::ScreenId::Modulators, state::ScreenId::Mixer, state::ScreenId::TrackFx, state::ScreenId::GlobalFx}) {
        draw(*midi.model, screen, 0x02);
    }
}

}  // namespace
}  // namespace quillmoth::ui
