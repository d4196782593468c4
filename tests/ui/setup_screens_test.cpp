// The project screen with its browser and delete dialog, the theme editor and the mapping screen: texts,
// colours and places worked out by hand, and frames that allocate nothing.
#include "ui/setup_screens.hpp"
#include "ui/tracker_ui.hpp"
#include "ui/ui_colours.hpp"

#include "support/allocation_counter.hpp"
#include "support/default_theme_colours.hpp"
#include "support/discarding_painter.hpp"
#include "support/paint_queries.hpp"
#include "support/recording_painter.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quillmoth::ui {
namespace {

using test::expect_text;
using test::near;
namespace theme = test::theme;

// A 1000 x 700 body: title bar 44 (title font 20), list rows from 48; with the footer the list ends at 674,
// so 13 rows are clamp(626 / 13, 20, 44) = 44 high with font 20. Ratio 1: values from 400, 560 wide;
// labels at 16, clipped at 392. Footer texts at y 687, 16 in from either side.
constexpr Rect BODY{0, 0, 1000, 700};
// 626 / 13 is about 48.15, above the cap, so thirteen rows take 572 and end at 620, short of the
// footer at 674. The mapping body has the same height, and its twelve rows reach the same cap, so
// its tests share this constant; the theme rows have their own height.
constexpr float ROW_H = 44.0f;

// The defaults fit the 1000 wide body; the mapping tests pass 640 and 896. Row 2 has its top at 48
// + 88 = 136, which gives (400, 136)-(960, 180), centred at (680, 158).
Rect value_cell(std::size_t row, float value_left = 400.0f, float value_width = 560.0f) {
    const float top = 48.0f + ROW_H * static_cast<float>(row);
    return {value_left, top, value_left + value_width, top + ROW_H};
}
// Ends 8 short of the value column, where labels are clipped, so a query here meets the label and
// not the value beside it. It fits the 1000 wide body only; the mapping tests spell out their own
// area, up to 632.
Rect label_area(std::size_t row) {
    const float top = 48.0f + ROW_H * static_cast<float>(row);
    return {0, top, 392, top + ROW_H};
}

// Checks one filled and outlined box. Exactly one fill and one stroke must lie on the rectangle,
// so a box painted twice fails as well as a missing one.
void expect_box(const RecordingPainter& painter, const Rect& box, Rgba fill, float border_width, Rgba border,
                float radius) {
    const auto fills = test::fills_of(painter, box);
    const auto strokes = test::strokes_of(painter, box);
    // The counts are asserted before the first elements are read. A failed ASSERT leaves only this
    // helper and the calling test goes on, so the corner is printed to tell which box failed.
    ASSERT_EQ(fills.size(), 1u) << box.left << ", " << box.top;
    ASSERT_EQ(strokes.size(), 1u) << box.left << ", " << box.top;
    EXPECT_EQ(fills[0].fill, fill);
    EXPECT_FLOAT_EQ(fills[0].corner_radius, radius);
    EXPECT_EQ(strokes[0].colour, border);
    EXPECT_FLOAT_EQ(strokes[0].stroke_width, border_width);
}

// Reaches the screen through the frame inputs, not the model, and must reappear unchanged after
// the bar in the text of row 6.
constexpr std::string_view AUDIO = "JACK 48kHz/256f";

// Draws one project screen while it is being constructed and then only answers questions about it.
// A later change to the model does not show in an existing frame; a test that changes the model
// has to build another.
struct ProjectFrame {
    RecordingPainter painter;
    // With the default port, row 7 ends in NO USB MIDI IN; cases about a connected or simulated
    // port pass their own text.
    explicit ProjectFrame(const state::TrackerModel& model, std::string_view midi_port = NO_MIDI_INPUT_PORT) {
        UiFrameInputs inputs;
        inputs.audio_status = AUDIO;
        inputs.midi_input_port = midi_port;
        // A fixed time makes the frame depend on the model and the two texts alone, so expected
        // places and colours can be written as constants.
        inputs.clock_seconds = 0.0;
        draw_project_screen(painter, BODY, model, inputs);
    }
    // Looks in the value column of the 1000 wide body, which is the body the constructor draws
    // into.
    std::string value(std::size_t row) const { return test::only_text_in(painter, value_cell(row)).text; }
};

TEST(ProjectScreen, TitleLabelsValuesAndFooterOfTheDefaultProject) {
    state::TrackerModel model;
    // Puts the cursor on the even groove row, so one frame shows both the highlighted colours and,
    // in the twelve other rows, the plain ones.
    model.project_cursor_row = 2;
    ProjectFrame frame(model);
    expect_text(*frame.painter.find_text("PROJECT SETTINGS & OFFLINE EXPORT   [ACTIVE: CHIP_SYNTH_16]"), {14, 22},
                TextAnchor::LeftCenter, 20.0f, theme::CURSOR);
    // In row order, as are the labels below: an entry's index is the row whose cell is searched. A
    // row added to the screen needs an entry in both arrays and a higher loop bound.
    const char* values[] = {
        "128 BPM",
        ".0",
        "6 TICKS",
        "6 TICKS",
        "00",
        "00",
        "256 FRAMES | JACK 48kHz/256f",
        "OMNI CH 1-16 | NO USB MIDI IN",
        "< CHIP_SYNTH_16 > (1/1)",
        "projects/CHIP_SYNTH_16/song.qmb",
        "NEW BLANK SONG",
        "DELETE projects/CHIP_SYNTH_16 (ACTIVE)",
        "master_mix.wav + 16 STEMS + song.mid",
    };
    const char* labels[] = {
        "TEMPO INTEGER (BPM)",   "TEMPO FRACTION (.0-.9)", "GROOVE EVEN STEP TICKS", "GROOVE ODD STEP TICKS",
        "MASTER TRANSPOSE",      "RECORD QUANTIZE",        "AUDIO BUFFER TARGET",    "USB MIDI INPUT CHANNEL",
        "BROWSE / LOAD PROJECT", "SAVE CURRENT PROJECT",   "CREATE NEW PROJECT",     "DELETE PROJECT",
        "OFFLINE EXPORT ENGINE",
    };
    for (std::size_t row = 0; row < 13; ++row) {
        SCOPED_TRACE(row);
        // The first row's centre is 48 + 44 / 2 = 70. Row 2 is centred at 70 + 88 = 158, and the
        // label and the value share that height.
        const float middle = 70.0f + ROW_H * static_cast<float>(row);
        const TextCall value = test::only_text_in(frame.painter, value_cell(row));
        EXPECT_EQ(value.text, values[row]);
        EXPECT_TRUE(near(value.at, {680, middle}));
        // The cursor cell is filled with the cursor colour, so its value switches to the
        // background colour to stay readable. The label has no such fill behind it and takes the
        // cursor colour itself.
        EXPECT_EQ(value.colour, row == 2 ? theme::BACKGROUND : theme::TEXT);
        const TextCall label = test::only_text_in(frame.painter, label_area(row));
        EXPECT_EQ(label.text, labels[row]);
        expect_text(label, {16, middle}, TextAnchor::LeftCenter, 20.0f, row == 2 ? theme::CURSOR : theme::TEXT);
    }
    // The cursor cell of row 2: the value cell inset by 4 and 2.5.
    EXPECT_EQ(test::fills_of(frame.painter, {404, 138.5f, 956, 177.5f}).at(0).fill, theme::CURSOR);
    expect_text(*frame.painter.find_text("QUILLMOTH v0.9.0-beta.7"), {16, 687}, TextAnchor::LeftCenter, 11.44f,
                theme::SCOPE);
    // READY is the status line of a fresh model. It is anchored by its right edge at 1000 - 16 =
    // 984, so longer messages grow to the left.
    expect_text(*frame.painter.find_text("READY"), {984, 687}, TextAnchor::RightCenter, 11.44f, theme::ACCENT);
    // Depth 0 means that each clip pushed during the frame was popped again; one left over would
    // cut whatever is drawn next.
    EXPECT_EQ(frame.painter.clip_depth(), 0u);
}

// Each case changes a fresh default model and reads one row. The numeric forms show the limits:
// fraction 12 keeps its last digit and gives .2, a groove of 0 counts as 1 tick, transpose and
// quantise are hexadecimal, and channels 0 and 1 both mean OMNI.
TEST(ProjectScreen, EveryRowTextForm) {
    using Model = state::TrackerModel;
    const struct {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; everything they
        // change is in the model they are handed.
        void (*change)(Model&);
        std::size_t row;
        // The buffer text depends on the low two bits of the byte: 0xFE ends in binary 10, which
        // is 2, and 128 doubled twice is 512. That is the same text as for a byte of 2.
        const char* text;
        // Placed last and given a default, so that only the MIDI channel cases that need another
        // port have to name one.
        std::string_view midi_port = NO_MIDI_INPUT_PORT;
    } cases[] = {
        {"lowest tempo byte", [](Model& m) { m.project_params[0] = 30; }, 0, "30 BPM"},
        {"highest tempo byte", [](Model& m) { m.project_params[0] = 0xFF; }, 0, "255 BPM"},
        {"fraction digit 12", [](Model& m) { m.project_params[1] = 12; }, 1, ".2"},
        {"fraction digit 9", [](Model& m) { m.project_params[1] = 9; }, 1, ".9"},
        {"even groove of 0", [](Model& m) { m.project_params[2] = 0; }, 2, "1 TICKS"},
        {"odd groove of 0", [](Model& m) { m.project_params[3] = 0; }, 3, "1 TICKS"},
        {"groove of 12", [](Model& m) { m.project_params[3] = 12; }, 3, "12 TICKS"},
        {"transpose", [](Model& m) { m.project_params[4] = 0xF4; }, 4, "F4"},
        {"quantise", [](Model& m) { m.project_params[5] = 0x0A; }, 5, "0A"},
        {"buffer 0", [](Model& m) { m.project_params[6] = 0; }, 6, "128 FRAMES | JACK 48kHz/256f"},
        {"buffer 2", [](Model& m) { m.project_params[6] = 2; }, 6, "512 FRAMES | JACK 48kHz/256f"},
        {"buffer 3", [](Model& m) { m.project_params[6] = 3; }, 6, "1024 FRAMES | JACK 48kHz/256f"},
        {"buffer from its low bits", [](Model& m) { m.project_params[6] = 0xFE; }, 6, "512 FRAMES | JACK 48kHz/256f"},
        {"channel 0", [](Model& m) { m.project_params[7] = 0; }, 7, "OMNI CH 1-16 | IN #1: Keystation 49",
         "IN #1: Keystation 49"},
        {"channel 1", [](Model& m) { m.project_params[7] = 1; }, 7, "OMNI CH 1-16 | USB STANDBY ([M] SIMULATE)",
         "USB STANDBY ([M] SIMULATE)"},
        {"channel 2", [](Model& m) { m.project_params[7] = 2; }, 7, "CH 02 | IN #1: Keystation 49",
         "IN #1: Keystation 49"},
        {"channel 10", [](Model& m) { m.project_params[7] = 10; }, 7, "CH 10 | NO USB MIDI IN"},
        {"another project selected",
         [](Model& m) {
             m.project_list = {"A_SONG", "CHIP_SYNTH_16", "ZED"};
             // The selection counts from 0 and the text from 1, so index 2 of three projects reads
             // (3/3).
             m.selected_project = 2;
         },
         8, "< ZED > (3/3)"},
        {"another project to delete",
         [](Model& m) {
             m.project_list = {"A_SONG", "CHIP_SYNTH_16", "ZED"};
             // Index 0 is A_SONG while the default project stays current, so the delete row names
             // the selected project and leaves out the ACTIVE mark.
             m.selected_project = 0;
         },
         11, "DELETE projects/A_SONG"},
        {"the current project selected",
         [](Model& m) {
             m.project_list = {"A_SONG", "CHIP_SYNTH_16", "ZED"};
             // The row shows the current project like any other entry, with its own place in the
             // list, (2/3).
             m.selected_project = 1;
         },
         8, "< CHIP_SYNTH_16 > (2/3)"},
        {"empty list: the current name, counted as one", [](Model& m) { m.project_list.clear(); }, 8,
         "< CHIP_SYNTH_16 > (1/1)"},
        {"empty list: deleting the current project", [](Model& m) { m.project_list.clear(); }, 11,
         "DELETE projects/CHIP_SYNTH_16 (ACTIVE)"},
        {"selection past the list: the current name",
         [](Model& m) {
             // A current name other than the default shows that the fallback reads the model's
             // name and not a fixed text. Index 5 lies outside the three entries.
             m.project_name = "SONG_02";
             m.project_list = {"A_SONG", "SONG_02", "ZED"};
             m.selected_project = 5;
         },
         8, "< SONG_02 > (6/3)"},
        {"selection past the list: deleting the current project",
         [](Model& m) {
             m.project_name = "SONG_02";
             m.project_list = {"A_SONG", "SONG_02", "ZED"};
             // With no entry at this index the delete row falls back to the current project, and
             // so it carries the ACTIVE mark.
             m.selected_project = 5;
         },
         11, "DELETE projects/SONG_02 (ACTIVE)"},
        {"save path", [](Model& m) { m.project_name = "SONG_07"; }, 9, "projects/SONG_07/song.qmb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for each case keeps one case's change from leaking into the next, so the
        // cases can be reordered or removed freely.
        state::TrackerModel model;
        c.change(model);
        ProjectFrame frame(model, c.midi_port);
        EXPECT_EQ(frame.value(c.row), c.text);
    }
}

TEST(ProjectScreen, FooterShowsTheLastProjectActionOrElseTheSongPath) {
    state::TrackerModel model;
    model.project_name = "SONG_03";
    // An empty status line is what makes the footer fall back to the song path; a fresh model
    // would show its READY text instead.
    model.status_line = "";
    {
        ProjectFrame frame(model);
        // The region is the right half of the footer strip, from 674 to 700, which keeps the
        // version text on the left out of the search.
        EXPECT_EQ(test::only_text_in(frame.painter, {500, 674, 1000, 700}).text, "projects/SONG_03/song.qmb");
    }
    // A status text takes the place of the path instead of standing beside it: the right half must
    // again hold a single text.
    model.status_line = "SAVE ERR: disk full";
    ProjectFrame frame(model);
    expect_text(test::only_text_in(frame.painter, {500, 674, 1000, 700}), {984, 687}, TextAnchor::RightCenter, 11.44f,
                theme::ACCENT);
    EXPECT_EQ(test::only_text_in(frame.painter, {500, 674, 1000, 700}).text, "SAVE ERR: disk full");
    EXPECT_EQ(test::only_text_in(frame.painter, {0, 674, 500, 700}).text, "QUILLMOTH v0.9.0-beta.7");
}

// Texts drawn after the last fill of `cover` over the whole body: what a dialog shows over the list.
std::vector<TextCall> texts_over(const RecordingPainter& painter, Rgba cover) {
    std::vector<TextCall> out;
    // Goes through the calls in the order they were painted. Each matching cover throws away the
    // texts gathered so far, since they now lie beneath it. With the delete dialog over the
    // browser, the delete cover also drops the browser's texts.
    for (const auto& call : painter.calls()) {
        // A cover is known by its colour alone. If it was never painted nothing is dropped and the
        // list's own texts come back too, so callers check how many texts they got before reading
        // them.
        if (const auto* fill = std::get_if<FillRoundedRectCall>(&call); fill && fill->fill == cover) {
            EXPECT_EQ(fill->rect, BODY);
            EXPECT_FLOAT_EQ(fill->corner_radius, 0.0f);
            out.clear();
        } else if (const auto* text = std::get_if<TextCall>(&call)) {
            out.push_back(*text);
        }
    }
    return out;
}

// Both covers are black and differ only in alpha, 195 here and 205 for the delete dialog. The
// tests tell the two dialogs apart by that difference, so the values must stay distinct.
constexpr Rgba BROWSER_COVER = {0, 0, 0, 195};
constexpr Rgba DELETE_COVER = {0, 0, 0, 205};

// Positions count from 1 and are padded to two digits, so 3 gives P03. The browser test cuts off
// the P to get the number printed before the name. The buffer has room for six digits and the
// tests go up to 20.
std::string project_folder(std::size_t position) {
    char name[8];
    std::snprintf(name, sizeof name, "P%02zu", position);
    return name;
}

// Dialog of 580 x 455 centred in the body: (210, 122.5)-(790, 577.5); title bar 32; entries from 164.5,
// pitch clamp((577.5 - 164.5 - 46) / 8, 24, 36) = 36, boxes from 222 to 778, 32 high.
TEST(ProjectBrowser, ShowsEightConsecutiveProjectsAroundTheSelection) {
    // The page starts with the first project until the selection passes the eighth entry, then
    // moves just far enough to keep the selection last. Selected index 12 is position 13, so
    // positions 6 to 13 show; index 8 shows 2 to 9.
    const struct {
        std::size_t projects;
        std::size_t selected;
        std::size_t first_shown, last_shown;  // positions counted from 1; 0: nothing shown
    } cases
        [] =
            {
                {0, 0, 0, 0},     {1, 0, 1, 1},   {8, 0, 1, 8},  {8, 7, 1, 8},  {9, 0, 1, 8},
                {9, 7, 1, 8},     {9, 8, 2, 9},   {20, 0, 1, 8}, {20, 8, 2, 9}, {20, 12, 6, 13},
                {20, 19, 13, 20}, {20, 25, 1, 8},  // a selection outside the list marks nothing and shows the first page
            };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.projects << " projects, selected " << c.selected);
        state::TrackerModel model;
        model.project_list.clear();
        for (std::size_t i = 1; i <= c.projects; ++i) {
            model.project_list.push_back(project_folder(i));
        }
        // P03 is the current project wherever projects exist. With one project it is not in the
        // list, and with pages such as 6 to 13 it is off the page; no entry may then carry the
        // mark.
        model.project_name = c.projects == 0 ? "CHIP_SYNTH_16" : "P03";
        model.selected_project = c.selected;
        model.browser_open = true;
        ProjectFrame frame(model);

        const auto texts = texts_over(frame.painter, BROWSER_COVER);
        ASSERT_FALSE(texts.empty());
        // The title starts 14 in from the dialog's left edge, 210 + 14 = 224, and is centred in
        // the 32 high bar: 122.5 + 16 = 138.5.
        expect_text(texts[0], {224, 138.5f}, TextAnchor::LeftCenter, 13.0f, theme::CURSOR);
        // The title counts the real list, so an empty one reads 0 FOUND, whereas the browse row
        // behind it counts the current project as one.
        EXPECT_EQ(texts[0].text, "LOAD SAVED PROJECT BUNDLE  (" + std::to_string(c.projects) + " FOUND)");
        expect_box(frame.painter, {210, 122.5f, 790, 577.5f}, theme::PANEL, 1.5f, theme::CURSOR, 4.0f);
        EXPECT_EQ(test::fills_of(frame.painter, {210, 122.5f, 790, 154.5f}).at(0).fill, theme::BEAT);

        // Zero needs its own branch: with both ends at 0 the subtraction would give 0 - 0 + 1, one
        // entry too many.
        const std::size_t shown = c.last_shown == 0 ? 0 : c.last_shown - c.first_shown + 1;
        // The title and the entries must be all the text above the cover, so an extra line fails
        // here. Asserting the size also keeps the indexing below within the vector.
        ASSERT_EQ(texts.size(), 1 + shown);
        for (std::size_t k = 0; k < shown; ++k) {
            const std::size_t position = c.first_shown + k;
            // Positions count from 1 and the selection from 0. A selection of 25 would be position
            // 26, which no shown entry has, so nothing is marked.
            const bool selected = position == c.selected + 1;
            const bool current = position == 3;
            const std::string name = project_folder(position);
            // An unselected entry starts with a space where the selected one has its arrow, so the
            // numbers stay in one column. The selection and the ACTIVE PROJECT mark are
            // independent parts of the text.
            const std::string expected = std::string(selected ? ">" : " ") + " " + name.substr(1) + ": " + name +
                                         (current ? " [ACTIVE PROJECT]" : "");
            // The pitch of 36 leaves a gap of 4 between the 32 high boxes. The eighth box starts
            // at 164.5 + 252 = 416.5 and ends at 448.5, well inside the dialog.
            const float top = 164.5f + 36.0f * static_cast<float>(k);
            const Rect box{222, top, 778, top + 32};
            // The selection is looked at before the current project, and the box colours below are
            // chosen in the same order.
            const Rgba colour = selected ? theme::CURSOR : current ? theme::SCOPE : theme::TEXT;
            EXPECT_EQ(texts[1 + k].text, expected);
            expect_text(texts[1 + k], {234, top + 16}, TextAnchor::LeftCenter, 12.0f, colour);
            // Each text is clipped to its own box, so a long name cannot run over the dialog's
            // edge.
            EXPECT_TRUE(near(texts[1 + k].clip, box));
            // fade(cursor, 0.24) = (13, 55, 61, 61); fade(scope, 0.14) = (11, 33, 21, 36).
            if (selected) {
                // Fading scales the colour channels together with alpha: the cursor colour 56,
                // 229, 255 times 0.24 is about 13, 55, 61, and 255 x 0.24 gives the alpha of 61.
                expect_box(frame.painter, box, {13, 55, 61, 61}, 1.0f, theme::CURSOR, 2.0f);
            } else if (current) {
                expect_box(frame.painter, box, {11, 33, 21, 36}, 1.0f, theme::SCOPE, 2.0f);
            } else {
                expect_box(frame.painter, box, theme::RAISED, 1.0f, theme::SOFT, 2.0f);
            }
        }
    }
    // Hand-written forms of the marks, past the eighth entry.
    state::TrackerModel model;
    model.project_list = {"P01", "P02", "P03", "P04", "P05", "P06", "P07", "P08", "P09"};
    model.project_name = "P03";
    // Index 8 is the ninth project, which moves the page to positions 2 to 9: P01 is gone while
    // P03 is still there to carry its mark.
    model.selected_project = 8;
    model.browser_open = true;
    ProjectFrame frame(model);
    EXPECT_TRUE(frame.painter.find_text("> 09: P09").has_value());
    EXPECT_TRUE(frame.painter.find_text("  03: P03 [ACTIVE PROJECT]").has_value());
    EXPECT_FALSE(frame.painter.find_text("  01: P01").has_value());
    EXPECT_EQ(frame.painter.clip_depth(), 0u);
}

// Dialog 540 x 190 centred: (230, 255)-(770, 445); title bar to 289; buttons from 401 to 431, CANCEL
// from 352 to 488 and DELETE from 512 to 648 around the centre 500.
TEST(DeleteConfirmation, WarnsForTheActiveProjectAndMarksTheSelectedButton) {
    // The four cases pair each target with each button. The browser flag is spread so that each
    // target and each button is seen both with and without the browser beneath.
    const struct {
        const char* target;
        std::size_t choice;
        bool over_the_browser;
    } cases[] = {
        {"CHIP_SYNTH_16", 0, false},
        {"CHIP_SYNTH_16", 1, true},
        {"SONG_05", 0, true},
        {"SONG_05", 1, false},
    };
    // Both buttons are 136 wide and stand 12 away from the centre line at 500, which leaves a gap
    // of 24 between them.
    const Rect cancel{352, 401, 488, 431};
    const Rect delete_button{512, 401, 648, 431};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " choice " << c.choice);
        state::TrackerModel model;
        model.project_list = {"CHIP_SYNTH_16", "SONG_05"};
        model.browser_open = c.over_the_browser;
        model.delete_dialog_open = true;
        // The dialog works from this name and not from the selected index, which stays at its
        // default even when SONG_05 is the target.
        model.delete_target = c.target;
        model.delete_choice = c.choice;
        ProjectFrame frame(model);

        expect_box(frame.painter, {230, 255, 770, 445}, theme::PANEL, 2.0f, WARNING_RED, 6.0f);
        const auto bar = test::fills_of(frame.painter, {230, 255, 770, 289});
        ASSERT_EQ(bar.size(), 1u);
        // The warning red at a fifth of its strength, with the channels scaled along with alpha:
        // 255 x 0.2 = 51.
        EXPECT_EQ(bar[0].fill, (Rgba{51, 17, 17, 51}));
        EXPECT_FLOAT_EQ(bar[0].corner_radius, 6.0f);
        // The line under the title bar is the last one painted, because this dialog is drawn after
        // everything else. That is why the last line is checked; earlier ones belong to what lies
        // beneath.
        const auto lines = frame.painter.calls_of<LineCall>();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().from, (Point{230, 289}));
        EXPECT_EQ(lines.back().to, (Point{770, 289}));
        EXPECT_EQ(lines.back().colour, WARNING_RED);

        // The model keeps its default project name, CHIP_SYNTH_16, so only that target is the
        // active project.
        const bool active = std::string_view(c.target) == "CHIP_SYNTH_16";
        const auto texts = texts_over(frame.painter, DELETE_COVER);
        // Title, question, path and two button labels make five; the note about resetting to a
        // blank song is a sixth, for the active project only.
        ASSERT_EQ(texts.size(), active ? 6u : 5u);
        EXPECT_EQ(texts[0].text, "CONFIRM DELETE PROJECT");
        expect_text(texts[0], {246, 272}, TextAnchor::LeftCenter, 13.0f, WARNING_RED);
        EXPECT_EQ(texts[1].text, "Are you sure you want to permanently delete this project?");
        expect_text(texts[1], {500, 309}, TextAnchor::CenterCenter, 12.0f, theme::TEXT);
        EXPECT_EQ(texts[2].text, std::string("projects/") + c.target);
        expect_text(texts[2], {500, 333}, TextAnchor::CenterCenter, 13.5f, theme::ACCENT);
        if (active) {
            EXPECT_EQ(texts[3].text, "(Active project will be deleted and reset to a new blank song)");
            expect_text(texts[3], {500, 355}, TextAnchor::CenterCenter, 10.5f, theme::MUTED);
        }
        // The optional note shifts the button labels by one, so they are taken from the end. The
        // size asserted above keeps the subtraction from wrapping.
        const TextCall& cancel_label = texts[texts.size() - 2];
        const TextCall& delete_label = texts.back();
        // Choice 0 is CANCEL and 1 is DELETE. The selected label gets arrows on both sides and the
        // thicker outline; the other one falls back to the plain button colours. Both labels stay
        // centred in their boxes, at 420 and 580.
        if (c.choice == 0) {
            expect_box(frame.painter, cancel, {14, 57, 64, 64}, 1.5f, theme::CURSOR, 3.0f);  // fade(cursor, 0.25)
            expect_text(cancel_label, {420, 416}, TextAnchor::CenterCenter, 12.5f, theme::CURSOR);
            EXPECT_EQ(cancel_label.text, "> CANCEL <");
            expect_box(frame.painter, delete_button, theme::RAISED, 1.0f, theme::SOFT, 3.0f);
            expect_text(delete_label, {580, 416}, TextAnchor::CenterCenter, 12.5f, theme::TEXT);
            EXPECT_EQ(delete_label.text, "DELETE");
        } else {
            expect_box(frame.painter, cancel, theme::RAISED, 1.0f, theme::SOFT, 3.0f);
            expect_text(cancel_label, {420, 416}, TextAnchor::CenterCenter, 12.5f, theme::TEXT);
            EXPECT_EQ(cancel_label.text, "CANCEL");
            // A stronger tint than the title bar's: 255 x 0.28 is about 71, for alpha and for red
            // alike.
            expect_box(frame.painter, delete_button, {71, 24, 24, 71}, 1.5f, WARNING_RED, 3.0f);
            expect_text(delete_label, {580, 416}, TextAnchor::CenterCenter, 12.5f, WARNING_RED);
            EXPECT_EQ(delete_label.text, "> DELETE <");
        }
        // The confirmation comes last, over the browser when both are open.
        const auto covers = frame.painter.calls_of<FillRoundedRectCall>();
        // Collects just the two cover colours in paint order. Comparing the whole list also
        // catches a cover painted twice, or a browser cover when the browser is closed.
        std::vector<Rgba> cover_order;
        for (const auto& fill : covers) {
            if (fill.fill == BROWSER_COVER || fill.fill == DELETE_COVER) {
                cover_order.push_back(fill.fill);
            }
        }
        const std::vector<Rgba> expected_order =
            c.over_the_browser ? std::vector<Rgba>{BROWSER_COVER, DELETE_COVER} : std::vector<Rgba>{DELETE_COVER};
        EXPECT_EQ(cover_order, expected_order);
    }
}

// A name of 255 four-byte characters, the longest whose folder a file system holds, is never cut: not in
// the title, the delete row (the cursor cell draws its whole text), the browser or the confirmation.
TEST(ProjectScreen, TheLongestProjectNameIsShownWhole) {
    // 255 characters of four bytes each make 1020 bytes, so a text buffer sized for 255 bytes
    // would cut the name.
    std::string name;
    for (int i = 0; i < 255; ++i) {
        name += "\xF0\x9D\x84\x9E";  // U+1D11E
    }
    state::TrackerModel model;
    model.project_name = name;
    model.project_list = {name};
    // Row 11 is the delete row; with the cursor on it the value is drawn through the cursor cell.
    model.project_cursor_row = 11;
    model.browser_open = true;
    model.delete_dialog_open = true;
    // The target equals the current name, so the confirmation also shows the note for the active
    // project, checked at the end.
    model.delete_target = name;
    ProjectFrame frame(model);
    for (const std::string& text :
         {"PROJECT SETTINGS & OFFLINE EXPORT   [ACTIVE: " + name + "]", "DELETE projects/" + name + " (ACTIVE)",
          "> 01: " + name + " [ACTIVE PROJECT]", "projects/" + name}) {
        EXPECT_TRUE(frame.painter.find_text(text).has_value()) << text.size() << " bytes";
    }
    EXPECT_TRUE(frame.painter.find_text("(Active project will be deleted and reset to a new blank song)"));
}

// Theme screen in the same body: rows from 50, clamp(650 / 10, 24, 52) = 52 high, font 20; R, G and B
// cells 140 wide from 340; swatches from 776, 180 wide; the reset cell from 16 to 984 at 468, 48 high.
constexpr float THEME_ROW_H = 52.0f;
// Valid for the eight colour rows and for row 8, whose top is 50 + 416 = 466; the reset cell
// starts 2 below that.
float theme_row_top(std::size_t row) { return 50.0f + THEME_ROW_H * static_cast<float>(row); }
// Channels 0 to 2 stand for R, G and B. The last cell ends at 340 + 420 = 760, which leaves 16
// before the swatches.
Rect channel_cell(std::size_t row, std::size_t channel) {
    const float left = 340.0f + 140.0f * static_cast<float>(channel);
    return {left, theme_row_top(row), left + 140.0f, theme_row_top(row) + THEME_ROW_H};
}
// The reset row lies from 466 to 518 and its cell is 2 smaller at the top and at the bottom. It
// spans the body except for 16 on either side, unlike the channel cells.
constexpr Rect RESET_CELL{16, 468, 984, 516};

TEST(ThemeScreen, CursorOnEachRowAndOnReset) {
    const struct {
        // The cursor visits each colour row once while its column changes, so each of the three
        // channels is highlighted somewhere. The last pair puts it on the reset row.
        std::size_t row, column;
    } cursors[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 1}, {5, 2}, {6, 0}, {7, 2}, {8, 0}};
    const char* labels[] = {"BACKGROUND", "PANEL / BAR",   "BEAT HIGHLIGHT", "TEXT PRIMARY",
                            "TEXT MUTED", "CURSOR / CYAN", "ACCENT AMBER",   "SCOPE / METER"};
    for (const auto& cursor : cursors) {
        SCOPED_TRACE(testing::Message() << "cursor " << cursor.row << ", " << cursor.column);
        state::TrackerModel model;
        model.theme_cursor_row = cursor.row;
        model.theme_cursor_col = cursor.column;
        RecordingPainter painter;
        draw_theme_screen(painter, BODY, model, 0.0);
        expect_text(*painter.find_text("THEME RGB CUSTOMIZER"), {14, 22}, TextAnchor::LeftCenter, 20.0f, theme::CURSOR);
        for (std::size_t row = 0; row < 8; ++row) {
            // With the cursor on row 8 this is false for all eight colour rows, so that pass also
            // checks that none of them stays lit.
            const bool cursor_row = row == cursor.row;
            const float top = theme_row_top(row);
            const auto bar = test::fills_of(painter, {0, top, 1000, top + THEME_ROW_H});
            ASSERT_EQ(bar.size(), cursor_row ? 1u : 0u) << row;  // no beat bars on this screen
            if (cursor_row) {
                EXPECT_EQ(bar[0].fill, theme::CURSOR_ROW);
            }
            const TextCall label = test::only_text_in(painter, {0, top, 340, top + THEME_ROW_H});
            EXPECT_EQ(label.text, labels[row]);
            expect_text(label, {16, top + 26}, TextAnchor::LeftCenter, 20.0f, cursor_row ? theme::CURSOR : theme::TEXT);
            for (std::size_t channel = 0; channel < 3; ++channel) {
                // Inset by clamp(7, 1.5, 4) and clamp(4.16, 1, 2.5).
                const bool is_cursor = cursor_row && channel == cursor.column;
                // For row 0, channel 0 the cell (340, 50)-(480, 102) becomes (344, 52.5)-(476,
                // 99.5). Counting fills in every cell proves that the cursor lights one channel
                // and not the whole row.
                const auto box = test::fills_of(painter, channel_cell(row, channel).inset(4.0f, 2.5f));
                ASSERT_EQ(box.size(), is_cursor ? 1u : 0u) << row << ", " << channel;
                const TextCall value = test::only_text_in(painter, channel_cell(row, channel));
                EXPECT_EQ(value.colour, is_cursor ? theme::BACKGROUND : theme::TEXT);
                EXPECT_FLOAT_EQ(value.font_size, 20.0f);
            }
            // The swatch leaves 4 free above and below, so it is 44 high. It is compared with the
            // default palette because nothing in this model has been edited.
            expect_box(painter, {776, top + 4, 956, top + 48}, Rgba::from_rgb(state::DEFAULT_THEME_RGB[row]), 1.0f,
                       theme::TEXT, 3.0f);
        }
        const TextCall reset = test::only_text_in(painter, RESET_CELL);
        EXPECT_EQ(reset.text, "RESET DEFAULT PALETTE");
        EXPECT_TRUE(near(reset.at, RESET_CELL.center()));
        // Only the reset cell lights on row 8: no bar across the row.
        EXPECT_EQ(test::fills_of(painter, {20, 470.5f, 980, 513.5f}).size(), cursor.row == 8 ? 1u : 0u);
        // As in the channel cells, the text takes the background colour when the cursor fill lies
        // behind it.
        EXPECT_EQ(reset.colour, cursor.row == 8 ? theme::BACKGROUND : theme::TEXT);
    }
    // The channel texts of three rows, worked out from the default palette.
    state::TrackerModel model;
    RecordingPainter painter;
    draw_theme_screen(painter, BODY, model, 0.0);
    const struct {
        std::size_t row;
        const char* texts[3];
    } rows[] = {{0, {"R:10", "G:10", "B:12"}}, {5, {"R:38", "G:E5", "B:FF"}}, {7, {"R:50", "G:EB", "B:96"}}};
    // Values are two hexadecimal digits after the channel's letter: the cursor colour 56, 229, 255
    // reads R:38, G:E5, B:FF.
    for (const auto& r : rows) {
        for (std::size_t channel = 0; channel < 3; ++channel) {
            EXPECT_EQ(test::only_text_in(painter, channel_cell(r.row, channel)).text, r.texts[channel]);
        }
    }
}

// Edits made on the theme screen reach every part of the next frame, and the reset row undoes them.
TEST(ThemeScreen, EditsRecolourTheWholeInterfaceAtOnce) {
    constexpr Rect WINDOW{0, 0, 1280, 800};
    constexpr Rect BADGE{20.24f, 11.4f, 121.757312f, 61.2272f};
    // The body keeps 10.24 free at either side and 6.4 at the bottom: 0.008 of the window's width
    // and height.
    constexpr Rect FRAME_BODY{10.24f, 72.5248f, 1269.76f, 793.6f};
    state::TrackerModel model;
    // The edits below go to the cell under the cursor of the active screen, so the screen and the
    // cursor have to be set before each write.
    model.active_screen = state::ScreenId::Theme;
    model.theme_cursor_row = 0;  // background, blue
    model.theme_cursor_col = 2;
    // Replaces one byte of the background: red and green keep their 0x10 and blue goes from 0x12
    // to 0x40.
    model.set_current_cell_u8(0x40);
    model.theme_cursor_row = 5;  // cursor colour, red
    model.theme_cursor_col = 0;
    // Only the red byte of the cursor colour changes, from 0x38 to 0xFF. The cursor stays on this
    // cell for the frame that follows.
    model.set_current_cell_u8(0xFF);
    RecordingPainter painter(WINDOW);
    draw_tracker_ui(painter, WINDOW, model, {});
    const Rgba background = Rgba::opaque(0x10, 0x10, 0x40);
    const Rgba cursor = Rgba::opaque(0xFF, 0xE5, 0xFF);
    // The first call of a frame is the fill behind everything, so it shows the background colour
    // directly.
    EXPECT_EQ(std::get<FillRoundedRectCall>(painter.calls().front()).fill, background);
    EXPECT_EQ(test::fills_of(painter, BADGE).at(0).fill, cursor);
    EXPECT_EQ(painter.find_text("THEME")->colour, background);  // the badge's label
    // The raised panel: the panel's blue is below the new background's, so it adds nothing.
    EXPECT_EQ(test::fills_of(painter, FRAME_BODY).at(0).fill, Rgba::opaque(20, 20, 0x40));
    EXPECT_EQ(painter.find_text("THEME RGB CUSTOMIZER")->colour, cursor);
    // The edited blue cell is no longer under the cursor and has the plain text colour; the red
    // cell is, so its text takes the new background colour.
    EXPECT_EQ(painter.find_text("B:40")->colour, theme::TEXT);
    EXPECT_EQ(painter.find_text("R:FF")->colour, background);  // the cursor cell

    model.theme_cursor_row = 8;
    // On row 8 an edit tap restores the palette, both edited colours at once.
    model.tap_edit();
    // Without this the first call and the first badge fill would still be those of the edited
    // frame.
    painter.clear();
    draw_tracker_ui(painter, WINDOW, model, {});
    EXPECT_EQ(std::get<FillRoundedRectCall>(painter.calls().front()).fill, theme::BACKGROUND);
    EXPECT_EQ(test::fills_of(painter, BADGE).at(0).fill, theme::CURSOR);
}

// Mapping screen in a 1600 x 700 body, wide enough for every text: values from 640, 896 wide; twelve rows
// of clamp(626 / 12, 20, 44) = 44; footer texts at y 687, x 16 and 1584.
constexpr Rect MAPPING_BODY{0, 0, 1600, 700};

// Steps forward through the profiles until the wanted one is active, since the tests reach a
// profile by cycling. The number has to be one the cycle visits, or the loop would not end.
void select_glyph_profile(state::TrackerModel& model, std::uint8_t profile) {
    while (model.steam_input.glyph_profile() != profile) {
        model.steam_input.cycle_glyph_profile(true);
    }
}

TEST(MappingScreen, EachProfileNamesItsControlsInTitleRowsAndFooter) {
    const struct {
        std::uint8_t profile;
        const char* name;
        const char* platform;
        const char* clear;  // row 6
        const char* slice;  // row 7
    } cases[] = {
        {0, "STEAM DECK (STEAMOS + PROTON)", "DECK / ISteamInput", "[X]+[A] or Backspace / Delete -> Clear value",
         "[R2] -> Slice sample at active step offset"},
        {1, "VELLUMOS (ARM64 FEX-EMU + PROTON)", "VELLUMOS / FEX-EMU", "[Y]+[B] or Backspace / Delete -> Clear value",
         "[RT] -> Slice sample at active step offset"},
        {2, "XBOX / XINPUT CONTROLLER", "XINPUT / STEAM", "[X]+[A] or Backspace / Delete -> Clear value",
         "[RT] -> Slice sample at active step offset"},
        {3, "DUALSENSE / PLAYSTATION", "PS5 / STEAM", "[SQ]+[CROSS] or Backspace / Delete -> Clear value",
         "[R2] -> Slice sample at active step offset"},
        {4, "SWITCH PRO / HANDHELD", "SWITCH / STEAM", "[Y]+[B] or Backspace / Delete -> Clear value",
         "[ZR] -> Slice sample at active step offset"},
        {5, "DESKTOP KEYBOARD + SDL2", "PC / KEYBOARD", "[X]+[Z]/DEL or Backspace / Delete -> Clear value",
         "[O] -> Slice sample at active step offset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state::TrackerModel model;
        select_glyph_profile(model, c.profile);
        // Row 3 starts at 48 + 132 = 180, which is where the label check at the end of the loop
        // looks.
        model.mapping_cursor_row = 3;
        RecordingPainter painter;
        draw_mapping_screen(painter, MAPPING_BODY, model, 0.0);
        const std::string name = c.name;
        const std::string platform = c.platform;
        expect_text(
            *painter.find_text("CONTROLLER MAPPINGS & SHORTCUTS   [" + name + "]   (LEFT/RIGHT: SWITCH PROFILE)"),
            {14, 22}, TextAnchor::LeftCenter, 20.0f, theme::CURSOR);
        // The values start at 640 and are 896 wide, the same 0.4 and 0.56 of the body's width as
        // on the project screen.
        const auto value = [&](std::size_t row) { return test::only_text_in(painter, value_cell(row, 640, 896)).text; };
        EXPECT_EQ(value(0), name + " [PLATFORM: " + platform + "]");
        EXPECT_EQ(value(6), c.clear);
        EXPECT_EQ(value(7), c.slice);
        // The project shortcuts do not depend on the profile, so this text is the same in all six
        // cases.
        EXPECT_EQ(value(10), "[N]: New Song | [S]: Save | [DEL]: Delete | [W]: Export WAV");
        expect_text(*painter.find_text("HARDWARE PROFILE: " + platform + "  |  VULKAN FORCED"), {16, 687},
                    TextAnchor::LeftCenter, 11.44f, theme::SCOPE);
        expect_text(*painter.find_text("LEFT/RIGHT OR [G]: CYCLE PROFILES  |  SHIFT+RIGHT: PROJECT"), {1584, 687},
                    TextAnchor::RightCenter, 11.44f, theme::ACCENT);
        EXPECT_EQ(test::only_text_in(painter, {0, 180, 632, 224}).colour, theme::CURSOR);  // the cursor row's label
    }
}

TEST(MappingScreen, EveryRowOfTwoProfiles) {
    const struct {
        std::uint8_t profile;
        std::vector<std::string> values;
    } cases[] = {
        {3,
         {"DUALSENSE / PLAYSTATION [PLATFORM: PS5 / STEAM]", "D-PAD -> Move grid cursor / select track",
          "Hold [CROSS] + D-Pad -> +/-01 (L/R), +/-10 (U/D)", "Hold [L1/R1]+D-PAD -> Shows 2D Minimap + D-Pad hops",
          "[OPTIONS] -> Toggle Play / Stop master sequencer",
          "[TRIANGLE] -> Trigger note audition on active instrument",
          "[SQ]+[CROSS] or Backspace / Delete -> Clear value", "[R2] -> Slice sample at active step offset",
          "Computer Keyboard: 0-9, A-F -> Direct hexadecimal nibble input",
          "Press [CROSS] on chain/phrase/inst slot to navigate down",
          "[N]: New Song | [S]: Save | [DEL]: Delete | [W]: Export WAV",
          "Shift + Right from Project Screen -> 24-bit RGB Palette Editor"}},
        {5,
         {"DESKTOP KEYBOARD + SDL2 [PLATFORM: PC / KEYBOARD]", "ARROWS -> Move grid cursor / select track",
          "Hold [Z/ENTER] + D-Pad -> +/-01 (L/R), +/-10 (U/D)", "Hold [SHIFT]+ARROWS -> Shows 2D Minimap + D-Pad hops",
          "[SPACE] -> Toggle Play / Stop master sequencer", "[P] -> Trigger note audition on active instrument",
          "[X]+[Z]/DEL or Backspace / Delete -> Clear value", "[O] -> Slice sample at active step offset",
          "Computer Keyboard: 0-9, A-F -> Direct hexadecimal nibble input",
          "Press [Z/ENTER] on chain/phrase/inst slot to navigate down",
          "[N]: New Song | [S]: Save | [DEL]: Delete | [W]: Export WAV",
          "Shift + Right from Project Screen -> 24-bit RGB Palette Editor"}},
    };
    // The labels are shared by both cases: a profile changes the values but none of the names on
    // the left.
    const char* labels[] = {
        "ACTIVE CONTROLLER PROFILE",        "D-PAD / CURSOR NAVIGATION", "EDIT VALUE (COARSE & FINE)",
        "2D SCREEN MAP NAVIGATION",         "PLAY / STOP TRANSPORT",     "AUDITION / SOLO PREVIEW",
        "CLEAR CELL / DELETE ROW",          "SAMPLER STEP SLICE",        "DIRECT HEX DATA ENTRY",
        "DRILL DOWN (SONG->CHAIN->PHRASE)", "PROJECT SHORTCUTS",         "THEME COLOR CUSTOMIZATION",
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.profile));
        state::TrackerModel model;
        select_glyph_profile(model, c.profile);
        RecordingPainter painter;
        draw_mapping_screen(painter, MAPPING_BODY, model, 0.0);
        // The lists are vectors, so nothing fixes their length when compiling; a list that is too
        // short stops here before it is indexed.
        ASSERT_EQ(c.values.size(), 12u);
        for (std::size_t row = 0; row < 12; ++row) {
            const float top = 48.0f + ROW_H * static_cast<float>(row);
            EXPECT_EQ(test::only_text_in(painter, value_cell(row, 640, 896)).text, c.values[row]) << row;
            EXPECT_EQ(test::only_text_in(painter, {0, top, 632, top + ROW_H}).text, labels[row]) << row;
        }
    }
}

TEST(TrackerUi, ProjectThemeAndMappingScreensDrawWithoutAllocating) {
    // Where allocations cannot be counted the test is skipped, because a count of 0 would then
    // prove nothing.
    QM_SKIP_WITHOUT_ALLOCATION_COUNTER();
    state::TrackerModel model;
    model.project_list.clear();
    for (std::size_t i = 1; i <= 20; ++i) {
        model.project_list.push_back(project_folder(i));
    }
    model.project_name = "P12";
    // Index 11 is P12, the current project and also the delete target, so the frame builds the
    // marked entry and the longer form of the confirmation.
    model.selected_project = 11;
    model.browser_open = true;
    model.delete_dialog_open = true;
    model.delete_target = "P12";
    model.status_line = "LOADED PROJECT [P12] FROM projects/P12/song.qmb";
    // Row 7 holds the MIDI port, so the cursor cell has to show the longest of the values.
    model.project_cursor_row = 7;
    UiFrameInputs inputs;
    inputs.audio_status = "CLOCK (NO AUDIO DEVICE)";
    inputs.midi_input_port = "IN #0: a long port name of some USB keyboard controller";
    inputs.clock_seconds = 3.25;
    // A recording painter stores its calls and would allocate by itself, which would hide what the
    // drawing code does.
    test::DiscardingPainter painter;
    // The small window shortens and scrolls the long values.
    for (const Rect& window : {Rect{0, 0, 1280, 800}, Rect{0, 0, 560, 360}}) {
        for (const auto screen : {state::ScreenId::Project, state::ScreenId::Theme, state::ScreenId::Mapping}) {
            model.active_screen = screen;
            for (std::uint8_t profile = 0; profile < steam::NUM_GLYPH_PROFILES; ++profile) {
                select_glyph_profile(model, profile);
                // Created after the profile is selected and just before drawing, so only the frame
                // itself is counted. A new counter for each frame lets a failure name its screen
                // and window.
                test::AllocationCounter counter;
                draw_tracker_ui(painter, window, model, inputs);
                EXPECT_EQ(counter.count(), 0u) << state::screen_name(screen) << " at " << window.right;
            }
        }
    }
}

}  // namespace
}  // namespace quillmoth::ui
